#include "containers/LinkedList.h"

#include <new>

#include "containers/NamedObject.h"

LinkedListItem::~LinkedListItem() { delete m_payload; }

LinkedList::~LinkedList() { deleteAll(); }

int LinkedList::append(LinkedListItem* item) {
    item->m_previous = m_last;
    item->m_next = nullptr;
    if (m_last)
        m_last->m_next = item;
    else
        m_first = item;
    m_last = item;
    return ++m_count;
}

bool LinkedList::appendNamed(NamedObject* payload) {
    LinkedListItem* item = new (std::nothrow) LinkedListItem(payload);
    if (!item) return false;
    append(item);
    return true;
}

void LinkedList::deleteAll() {
    while (m_last) {
        LinkedListItem* item = m_last;
        m_last = item->m_previous;
        delete item;
    }
    m_first = nullptr;
    m_count = 0;
}
