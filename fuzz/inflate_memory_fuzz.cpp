// Damaged or hostile deflate data in memory: no read or write outside the
// buffers, and every stream zlib decodes completely decodes to the same
// bytes with no fault.

#include <cstdlib>

#include "FuzzSinks.h"
#include "ZlibReference.h"
#include "compress/Inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<unsigned char> padded(data, data + size);
    padded.resize(size + 4);  // the 4 readable bytes the entry point asks for
    Inflater inf;
    FuzzSink sink;
    inf.setSink(&sink);
    inf.inflateWhole(padded.data(), static_cast<uint32_t>(size), nullptr, false);

    std::vector<unsigned char> out;
    if (zlibInflate(data, size, out) && (inf.fault() != InflateFault::None || sink.bytes != out))
        std::abort();
    return 0;
}
