#pragma once
#include <cstdint>

// Growable array of 32-bit signed integers.
class ExtIntArray {
public:
    ExtIntArray(int capacity, int step);
    ExtIntArray(const ExtIntArray&) = delete;
    ExtIntArray& operator=(const ExtIntArray&) = delete;
    virtual ~ExtIntArray();

    bool append(int32_t n);
    int32_t itemAt(int i) const;
    void removeAt(int i);
    int count() const { return m_count; }
    int capacity() const { return m_capacity; }

private:
    int32_t m_step;
    int32_t m_capacity;
    int32_t m_count;
    int32_t* m_items;
};
