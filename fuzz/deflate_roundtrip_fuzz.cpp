// Deflate then inflate: the input comes back at every level, whatever the
// input pieces and output window; levels 1 to 9 equal zlib's raw deflate.
// The first two bytes choose the level, the piece size and the window.
#include <zlib.h>

#include <cstdlib>

#include "FuzzSinks.h"
#include "ZlibRawDeflate.h"
#include "compress/Deflater.h"
#include "compress/Inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const int level = data[0] % 10;
    const size_t piece = 1 + (data[0] / 10) * 97;
    const size_t window = 1 + data[1] * 7;
    const unsigned char* in = data + 2;
    const size_t n = size - 2;

    Deflater zs(level, false);
    zs.setLevel(level);
    std::vector<unsigned char> stream, buf(window);
    size_t pos = 0;
    for (;;) {
        if (zs.availIn == 0 && pos < n) {
            zs.nextIn = in + pos;
            zs.availIn = static_cast<uint32_t>(std::min(piece, n - pos));
            pos += zs.availIn;
        }
        const bool finish = pos == n;
        zs.nextOut = buf.data();
        zs.availOut = static_cast<uint32_t>(window);
        bool finished = false;
        const bool progressed = zs.deflate(finish, finished);
        stream.insert(stream.end(), buf.data(), zs.nextOut);
        if (finished) break;
        if (!progressed && finish) std::abort();
    }

    stream.resize(stream.size() + 4);
    Inflater inf;
    FuzzSink sink;
    inf.setSink(&sink);
    inf.inflateWhole(stream.data(), static_cast<uint32_t>(stream.size() - 4), nullptr, false);
    if (inf.fault() != InflateFault::None) std::abort();
    if (sink.bytes != std::vector<unsigned char>(in, in + n)) std::abort();

    if (level > 0) {
        std::vector<unsigned char> ref;
        zlibRawDeflateInto(in, n, level, Z_DEFAULT_STRATEGY, ref);
        stream.resize(stream.size() - 4);
        if (stream != ref) std::abort();
    }
    return 0;
}
