#pragma once
// The system zlib as the tests' reference peer for raw deflate data
// (window bits -15, memory level 8). Native flavour only.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "ZlibRawDeflate.h"

inline std::vector<uint8_t> zlibRawDeflate(const std::vector<uint8_t>& in, int level,
                                           int strategy = Z_DEFAULT_STRATEGY) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(zlibRawDeflateInto(in.data(), in.size(), level, strategy, out));
    return out;
}

// Inflates into at most `size` bytes; empty unless the stream ended there.
inline std::vector<uint8_t> zlibRawInflate(const std::vector<uint8_t>& in, size_t size) {
    std::vector<uint8_t> out(size);
    size_t decoded = 0;
    if (!zlibRawInflateInto(in.data(), in.size(), out.data(), out.size(), decoded)) out.clear();
    return out;
}
#endif
