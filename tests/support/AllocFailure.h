#pragma once
#include <cstddef>

// While alive, makes allocations through the library's allocator fail:
// every one of at least `minFailingSize` bytes after the first `allowed`.
class AllocFailure {
public:
    explicit AllocFailure(int allowed = 0, size_t minFailingSize = 0);
    ~AllocFailure();
    AllocFailure(const AllocFailure&) = delete;
    AllocFailure& operator=(const AllocFailure&) = delete;
};
