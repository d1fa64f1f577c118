#include "containers/QV_List.h"

#include <new>

#include "containers/NamedObject.h"

QV_ListItem::~QV_ListItem() { delete m_payload; }

QV_List::~QV_List() { deleteAll(); }

int QV_List::append(QV_ListItem* item) {
    item->m_previous = m_last;
    item->m_next = nullptr;
    if (m_last)
        m_last->m_next = item;
    else
        m_first = item;
    m_last = item;
    return ++m_count;
}

bool QV_List::appendNamed(NamedObject* payload) {
    QV_ListItem* item = new (std::nothrow) QV_ListItem(payload);
    if (!item) return false;
    append(item);
    return true;
}

void QV_List::deleteAll() {
    while (m_last) {
        QV_ListItem* item = m_last;
        m_last = item->m_previous;
        delete item;
    }
    m_first = nullptr;
    m_count = 0;
}
