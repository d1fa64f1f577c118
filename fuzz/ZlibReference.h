#pragma once
// zlib as the fuzz targets' reference decoder for raw deflate data.
#include <zlib.h>

#include <vector>

#include "FuzzSinks.h"

// Inflates data with zlib into out, at most about FuzzSink::kLimit bytes
// (what the inflater's sink accepts too); true when the stream ended.
inline bool zlibInflate(const unsigned char* data, size_t size, std::vector<unsigned char>& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::vector<unsigned char> window(1 << 16);
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    int r = Z_OK;
    while (r == Z_OK && out.size() < FuzzSink::kLimit) {
        z.next_out = window.data();
        z.avail_out = static_cast<uInt>(window.size());
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), window.data(), z.next_out);
    }
    inflateEnd(&z);
    return r == Z_STREAM_END;
}
