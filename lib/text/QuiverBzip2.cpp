/*
 * Decodes one framed bzip2 block. decompressBlock checks the magic with readLe32 and reserves the
 * declared size plus 20 bytes. libbzip2 then decompresses the stream that follows the 8-byte
 * header straight into out's storage.
 */
#include "text/QuiverBzip2.h"

#include <bzlib.h>

#include "base/DataBuffer.h"

namespace {

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

bool QuiverBzip2::decompressBlock(const DataBuffer& in, DataBuffer& out) {
    out.clear();
    uint32_t n = in.getSize();
    if (n == 0) return true;
    const uint8_t* p = in.getData();
    if (n < 8 || readLe32(p) != kBlockMagic) return false;
    uint32_t declared = readLe32(p + 4);
    // Guards the +20 against wrapping, e.g. a declared size of 0xFFFFFFF0 is rejected.
    if (declared > 0xFFFFFFFFu - 20) return false;
    uint32_t room = declared + 20;
    if (!out.ensureCapacity(room)) return false;
    // produced goes in as the room available and comes back as the number of bytes written. A
    // stream that needs more room does not return BZ_OK.
    unsigned int produced = room;
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.getData()), &produced,
                                        const_cast<char*>(reinterpret_cast<const char*>(p + 8)),
                                        n - 8, 0 /* normal memory mode */, 0 /* no diagnostics */);
    if (rc != BZ_OK) {
        out.setSize(0);
        return false;
    }
    out.setSize(produced);
    return true;
}
