// A DataBuffer's content as a vector, for comparing with expected bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/DataBuffer.h"

inline std::vector<uint8_t> bytesOf(const DataBuffer& b) {
    return std::vector<uint8_t>(b.getData(), b.getData() + b.getSize());
}
