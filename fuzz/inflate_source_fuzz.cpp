// The data-source loop against the in-memory loop on the same input: the
// same bytes, the same fault, and a success code exactly when no fault.
#include <cstdlib>

#include "FuzzSinks.h"
#include "compress/Inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<unsigned char> padded(data, data + size);
    padded.resize(size + 4);
    Inflater mem;
    FuzzSink memSink;
    mem.setSink(&memSink);
    mem.inflateWhole(padded.data(), static_cast<uint32_t>(size), nullptr, false);

    Inflater src;
    FuzzSink srcSink;
    src.setSink(&srcSink);
    FuzzSource source(data, size);
    uint32_t overrun = 0;
    const bool ok = src.inflateFromSource(&source, nullptr, false, &overrun);

    if (size == 0) return 0;  // the in-memory loop does not start on no data
    if (ok != (src.fault() == InflateFault::None)) std::abort();
    if (ok != (src.resultCode() == Inflater::kResultSuccess)) std::abort();
    if (src.fault() != mem.fault() || srcSink.bytes != memSink.bytes) std::abort();
    if (ok && overrun > size) std::abort();
    return 0;
}
