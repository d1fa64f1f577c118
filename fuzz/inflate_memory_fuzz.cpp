// Damaged or hostile deflate data in memory: no read or write outside the
// buffers, and every stream zlib decodes completely decodes to the same
// bytes with no fault.
#include <zlib.h>

#include <cstdlib>

#include "FuzzSinks.h"
#include "compress/InflateState2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<unsigned char> padded(data, data + size);
    padded.resize(size + 4);  // the 4 readable bytes the entry point asks for
    InflateState2 inf;
    FuzzSink sink;
    inf.setSink(&sink);
    inf.inflateDataB(padded.data(), static_cast<uint32_t>(size), nullptr, false);

    z_stream z{};
    inflateInit2(&z, -15);
    std::vector<unsigned char> out, window(1 << 16);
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
    if (r == Z_STREAM_END && (inf.fault() != InflateFault::None || sink.bytes != out)) std::abort();
    return 0;
}
