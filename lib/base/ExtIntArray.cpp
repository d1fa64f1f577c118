#include "base/ExtIntArray.h"

#include <cstring>

#include "base/ArrayGrowth.h"
#include "base/Memory.h"

namespace {
constexpr int kMaxStep = 500000;
}

ExtIntArray::ExtIntArray(int capacity, int step)
    : m_step(step > 0 ? step : 5), m_capacity(0), m_count(0), m_items(nullptr) {
    int want = capacity > 0 ? capacity : 2;
    m_items = static_cast<int32_t*>(qv::allocBytes(sizeof(int32_t) * static_cast<size_t>(want)));
    if (m_items) m_capacity = want;
}

ExtIntArray::~ExtIntArray() { qv::freeBytes(m_items); }

bool ExtIntArray::append(int32_t n) {
    if (m_count >= m_capacity) {
        void* slots = m_items;
        if (!qv::growSlots(slots, m_capacity, m_step, m_count, sizeof(*m_items), kMaxStep))
            return false;
        m_items = static_cast<int32_t*>(slots);
    }
    m_items[m_count++] = n;
    return true;
}

int32_t ExtIntArray::itemAt(int i) const { return (i >= 0 && i < m_count) ? m_items[i] : 0; }

void ExtIntArray::removeAt(int i) {
    if (i < 0 || i >= m_count) return;
    std::memmove(m_items + i, m_items + i + 1,
                 sizeof(int32_t) * static_cast<size_t>(m_count - i - 1));
    --m_count;
}
