// Catches the whole-buffer path of inflateWhole parting from the window
// loop: on any input, each kernel, into scratch memory or the sink's own
// moving and limited spans, must give the window loop's bytes in the same
// sink calls with the same fault, result code and progress marker, also
// when the sink refuses a window; and a stream zlib decodes completely
// must decode to zlib's bytes with no fault.

#include <cstdlib>
#include <memory>

#include "FuzzSinks.h"
#include "ZlibReference.h"
#include "compress/Inflater.h"

namespace {

struct Outcome {
    std::vector<unsigned char> bytes;
    std::vector<uint32_t> calls;
    InflateFault fault;
    int code;
    int marker;
};

Outcome decode(const std::vector<unsigned char>& padded, size_t size, InflatePath path,
               uint32_t spanBytes, size_t spanLimit, int refuseAt) {
    std::unique_ptr<Inflater> inf(new Inflater);
    RecordingFuzzSink sink(spanBytes, spanLimit, refuseAt);
    inf->setSink(&sink);
    inf->setPath(path);
    inf->inflateWhole(padded.data(), static_cast<uint32_t>(size), nullptr, false);
    return {std::move(sink.bytes), std::move(sink.calls), inf->fault(), inf->resultCode(),
            inf->progressMarker()};
}

bool same(const Outcome& a, const Outcome& b) {
    return a.bytes == b.bytes && a.calls == b.calls && a.fault == b.fault && a.code == b.code &&
           a.marker == b.marker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<unsigned char> padded(data, data + size);
    padded.resize(size + 4);
    // Some inputs also have a window refused: the size picks which.
    const int refuseAt = static_cast<int>(size % 5);
    const Outcome want = decode(padded, size, InflatePath::Window, 0, 0, refuseAt);
    if (!same(decode(padded, size, InflatePath::Fast, 0, 0, refuseAt), want)) std::abort();
    if (!same(decode(padded, size, InflatePath::FastPortable, 1u << 30, 0, refuseAt), want))
        std::abort();
    if (!same(decode(padded, size, InflatePath::Fast, 70000, 0, refuseAt), want)) std::abort();
    if (!same(decode(padded, size, InflatePath::FastPortable, 70000, 200000, refuseAt), want))
        std::abort();
    if (refuseAt != 0) return 0;

    std::vector<unsigned char> out;
    if (zlibInflate(data, size, out) && (want.fault != InflateFault::None || want.bytes != out))
        std::abort();
    return 0;
}
