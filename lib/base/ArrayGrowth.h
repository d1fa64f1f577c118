#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// Grows an array's slot block for one more item: the new capacity is
// capacity + step (at least count + 1); the step then becomes the new
// capacity, up to maxStep, where it stays. The items are copied across.
// False (nothing changed) when memory runs out.
bool growSlots(void*& items, int32_t& capacity, int32_t& step, int32_t count, size_t itemSize,
               int32_t maxStep);

}  // namespace qv
