#include "base/ArrayGrowth.h"

#include <cstring>

#include "base/Memory.h"

namespace qv {

bool growSlots(void*& items, int32_t& capacity, int32_t& step, int32_t count, size_t itemSize,
               int32_t maxStep) {
    int64_t grown = static_cast<int64_t>(capacity) + step;
    if (grown < static_cast<int64_t>(count) + 1) grown = static_cast<int64_t>(count) + 1;
    if (grown > INT32_MAX / static_cast<int64_t>(itemSize)) return false;
    void* block = allocBytes(itemSize * static_cast<size_t>(grown));
    if (!block) return false;
    if (count) std::memcpy(block, items, itemSize * static_cast<size_t>(count));
    freeBytes(items);
    items = block;
    capacity = static_cast<int32_t>(grown);
    if (step < maxStep) step = capacity < maxStep ? capacity : maxStep;
    return true;
}

}  // namespace qv
