// CodePageMap's unpacking of a code-page table text: Base64, then either
// the table itself or a bzip2-packed block of it.
#include "text/CodePageMap.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "text/ContentCoding.h"
#include "text/QuiverBzip2.h"

namespace {

// Frees a block from qv::allocBytes when it goes out of scope.
struct OwnedBlock {
    uint8_t* p;
    ~OwnedBlock() { qv::freeBytes(p); }
};

}  // namespace

bool CodePageMap::unpackTableText(const char* text, Direction direction) {
    if (!text || !*text) return true;
    uint32_t decodedLength = 0;
    OwnedBlock decoded{
        decodeBase64(text + 1, static_cast<uint32_t>(std::strlen(text + 1)), decodedLength)};
    if (!decoded.p) return false;
    DataBuffer table;
    if (text[0] == 'x') {
        table.borrowData(decoded.p, decodedLength);
    } else {
        DataBuffer packed;
        packed.borrowData(decoded.p, decodedLength);
        QuiverBzip2 bzip2;
        if (!bzip2.decompressBlock(packed, table)) return false;
    }
    if (table.getSize() < 2) return false;
    const uint8_t* raw = table.getData();
    m_ascii = raw[0] == 'a';
    if (raw[1] == 'd')
        return direction == Direction::ToUnicode || buildFromDiffs(raw + 2, table.getSize() - 2);
    return buildFromComplete(raw + 2, table.getSize() - 2, direction);
}
