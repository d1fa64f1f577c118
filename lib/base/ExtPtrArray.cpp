#include "base/ExtPtrArray.h"

#include <cstring>

#include "base/ArrayGrowth.h"
#include "base/Memory.h"

namespace {
constexpr int kMaxStep = 100000;
}

ExtPtrArray::ExtPtrArray() : m_step(5), m_capacity(0), m_count(0), m_items(nullptr) {}

ExtPtrArray::ExtPtrArray(int capacity, int step)
    : m_step(step > 0 ? step : 5), m_capacity(0), m_count(0), m_items(nullptr) {
    int want = capacity > 0 ? capacity : 5;
    m_items = static_cast<QuiverObject**>(
        qv::allocBytes(sizeof(QuiverObject*) * static_cast<size_t>(want)));
    if (m_items) m_capacity = want;
}

ExtPtrArray::~ExtPtrArray() { qv::freeBytes(m_items); }

bool ExtPtrArray::append(QuiverObject* item) {
    if (m_count >= m_capacity) {
        void* slots = m_items;
        if (!qv::growSlots(slots, m_capacity, m_step, m_count, sizeof(*m_items), kMaxStep))
            return false;
        m_items = static_cast<QuiverObject**>(slots);
    }
    m_items[m_count++] = item;
    return true;
}

QuiverObject* ExtPtrArray::itemAt(int i) const {
    return (i >= 0 && i < m_count) ? m_items[i] : nullptr;
}

QuiverObject* ExtPtrArray::last() const { return m_count > 0 ? m_items[m_count - 1] : nullptr; }

QuiverObject* ExtPtrArray::removeAt(int i) {
    if (i < 0 || i >= m_count) return nullptr;
    QuiverObject* item = m_items[i];
    std::memmove(m_items + i, m_items + i + 1,
                 sizeof(QuiverObject*) * static_cast<size_t>(m_count - i - 1));
    --m_count;
    return item;
}

QuiverObject* ExtPtrArray::popLast() { return m_count > 0 ? m_items[--m_count] : nullptr; }

void ExtPtrArray::clear() { m_count = 0; }

void ExtPtrArray::deleteAll() {
    for (int i = 0; i < m_count; ++i) delete m_items[i];
    m_count = 0;
}
