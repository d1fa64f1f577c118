#pragma once
// zlib's raw deflate (window bits -15, memory level 8): the reference peer
// that makes deflate streams for the tests, the benchmarks and the fuzz
// targets, and decodes them in one call. Native flavour only.
#include <zlib.h>

#include <cstddef>
#include <vector>

// Deflates n bytes into out; true when zlib set up and ended the stream.
inline bool zlibRawDeflateInto(const unsigned char* in, size_t n, int level, int strategy,
                               std::vector<unsigned char>& out) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(deflateBound(&z, static_cast<uLong>(n)) + 16);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Inflates in[0, n) into out[0, room) in one call; decoded is the number
// of bytes written. True when the stream ended there.
inline bool zlibRawInflateInto(const unsigned char* in, size_t n, unsigned char* out, size_t room,
                               size_t& decoded) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_FINISH);
    decoded = z.total_out;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}
