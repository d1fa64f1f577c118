#pragma once
#include <cstdint>

#include "base/QuiverObject.h"

// Growable array of object pointers. It does not own its items: the owner
// deletes them with deleteAll. Destroying the array frees only its slots.
class ExtPtrArray {
public:
    ExtPtrArray();
    ExtPtrArray(int capacity, int step);
    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;
    virtual ~ExtPtrArray();

    bool append(QuiverObject* item);
    QuiverObject* itemAt(int i) const;
    QuiverObject* last() const;
    QuiverObject* removeAt(int i);
    QuiverObject* popLast();
    void clear();
    void deleteAll();
    int count() const { return m_count; }
    int capacity() const { return m_capacity; }

private:
    int32_t m_step;
    int32_t m_capacity;
    int32_t m_count;
    QuiverObject** m_items;
};
