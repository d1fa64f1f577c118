#pragma once

class NamedObject;

// Item of a doubly linked list; owns its payload.
class QV_ListItem {
public:
    explicit QV_ListItem(NamedObject* payload) : m_payload(payload) {}
    QV_ListItem(const QV_ListItem&) = delete;
    QV_ListItem& operator=(const QV_ListItem&) = delete;
    virtual ~QV_ListItem();

    NamedObject* payload() const { return m_payload; }
    QV_ListItem* previous() const { return m_previous; }
    QV_ListItem* next() const { return m_next; }

private:
    friend class QV_List;
    NamedObject* m_payload;
    QV_ListItem* m_previous = nullptr;
    QV_ListItem* m_next = nullptr;
};

// Doubly linked list that owns its items (and through them their payloads).
class QV_List {
public:
    QV_List() = default;
    QV_List(const QV_List&) = delete;
    QV_List& operator=(const QV_List&) = delete;
    virtual ~QV_List();

    int append(QV_ListItem* item);          // returns the new count
    bool appendNamed(NamedObject* payload);  // false when the item cannot be allocated
    void deleteAll();

    int count() const { return m_count; }
    QV_ListItem* first() const { return m_first; }
    QV_ListItem* last() const { return m_last; }

private:
    int m_count = 0;
    QV_ListItem* m_last = nullptr;
    QV_ListItem* m_first = nullptr;
};
