#pragma once

class NamedObject;

// Item of a doubly linked list; owns its payload.
class LinkedListItem {
public:
    explicit LinkedListItem(NamedObject* payload) : m_payload(payload) {}
    LinkedListItem(const LinkedListItem&) = delete;
    LinkedListItem& operator=(const LinkedListItem&) = delete;
    virtual ~LinkedListItem();

    NamedObject* payload() const { return m_payload; }
    LinkedListItem* previous() const { return m_previous; }
    LinkedListItem* next() const { return m_next; }

private:
    friend class LinkedList;
    NamedObject* m_payload;
    LinkedListItem* m_previous = nullptr;
    LinkedListItem* m_next = nullptr;
};

// Doubly linked list that owns its items (and through them their payloads).
class LinkedList {
public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    virtual ~LinkedList();

    int append(LinkedListItem* item);        // returns the new count
    bool appendNamed(NamedObject* payload);  // false when the item cannot be allocated
    void deleteAll();

    int count() const { return m_count; }
    LinkedListItem* first() const { return m_first; }
    LinkedListItem* last() const { return m_last; }

private:
    int m_count = 0;
    LinkedListItem* m_last = nullptr;
    LinkedListItem* m_first = nullptr;
};
