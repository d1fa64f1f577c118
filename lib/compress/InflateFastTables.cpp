#include "compress/InflateFastTables.h"

#include <cstring>

#include "base/Memory.h"
#include "compress/InflateTables.h"

namespace inflate_fast {

namespace {

inline uint32_t entry(uint32_t bits, uint32_t kind, uint32_t value) {
    return bits | (kind << 8) | (value << 16);
}

// The entry of a code of len bits for a symbol's entry without its bit
// count, in which a length or distance has its extra-bit count as kind:
// that takes the code's length as kind instead, and counts the extra bits
// among its bits.
inline uint32_t codeEntry(uint32_t symbol, uint32_t len) {
    const uint32_t extra = (symbol >> 8) & 0xFF;
    if ((symbol & kFastLiteral) != 0 || extra >= kFastSpecial) return symbol | len;
    return (symbol & 0xFFFF0000) | (len << 8) | (len + extra);
}

// The code after code, both with their len bits reversed: the carry runs
// from the top bit down, and the highest zero takes it. The code after a
// last code of length len, shifted left for len + 1 bits, reverses to the
// same bits, so one counter serves all lengths in turn. (After a full
// code nothing follows; what it gives then is not used.)
inline uint32_t nextReversed(uint32_t code, uint32_t len) {
    const uint32_t zeros = ~code & ((1u << len) - 1);
    if (zeros == 0) return 0;
    const uint32_t carry = 1u << (31 - __builtin_clz(zeros));
    return (code & (carry - 1)) | carry;
}

// Fills table (root bits, tableSize entries) with the canonical code of
// lengths[0, count), counted in q: symbols[sym] is the entry without its
// bit count.
// The symbols are sorted by code length, and their codes counted up in
// reversed form. Codes of up to root bits go in by length: each length's
// codes at their reversed code below 2^len, then the table so far doubled,
// so that every index whose low len bits are a code holds that code's
// entry. Codes longer than root go to sub-tables, one per root prefix, as
// wide as that prefix's longest code. Indexes no code reaches stay
// invalid. False when the sub-tables do not fit.
bool fillTable(const uint32_t* lengths, uint32_t count, const inflate_tables::LengthQuarters& q,
               uint32_t root, uint32_t tableSize, uint32_t* table, const uint32_t* symbols) {
    // The symbols by length, those of length 0 last. Each quarter of the
    // list goes after those before it, so the four are placed in step.
    // end[len]: where the symbols of length len end in byLength.
    uint32_t end[16];
    uint32_t fill[4][16];
    uint32_t n = 0;
    for (uint32_t len = 1; len <= 16; len++) {
        const uint32_t l = len & 15;  // 0 after 15
        for (uint32_t k = 0; k < 4; k++) {
            fill[k][l] = n;
            n += q.cnt[k][l];
        }
        end[l] = n;
    }
    n = end[15];
    uint16_t byLength[320];
    const uint32_t step = q.step;
    for (uint32_t i = 0; i < step; i++) {
        byLength[fill[0][lengths[i]]++] = static_cast<uint16_t>(i);
        byLength[fill[1][lengths[step + i]]++] = static_cast<uint16_t>(step + i);
        byLength[fill[2][lengths[2 * step + i]]++] = static_cast<uint16_t>(2 * step + i);
        byLength[fill[3][lengths[3 * step + i]]++] = static_cast<uint16_t>(3 * step + i);
    }
    for (uint32_t i = 4 * step; i < count; i++)
        byLength[fill[3][lengths[i]]++] = static_cast<uint16_t>(i);

    const uint32_t rootSize = 1u << root;
    const uint32_t invalid = entry(0, kFastInvalid, 0);
    table[0] = table[1] = invalid;
    uint32_t code = 0;
    uint32_t k = 0;
    for (uint32_t len = 1; len <= root; len++) {
        for (; k < end[len]; k++) {
            table[code] = codeEntry(symbols[byLength[k]], len);
            code = nextReversed(code, len);
        }
        // memmove, though nothing overlaps: a memcpy of unknown size is
        // expanded in place here, slower than the library's.
        if (len < root) std::memmove(table + (1u << len), table, sizeof(uint32_t) << len);
    }
    if (k == n) return true;

    // The long codes, reversed, and the widest code behind each root
    // prefix: the last, as they come by length.
    uint32_t reversed[320];
    uint8_t subBits[1u << kLitRootBits];
    const uint32_t firstLong = k;
    for (uint32_t len = root + 1; len <= 15; len++)
        for (; k < end[len]; k++) {
            reversed[k] = code;
            subBits[code & (rootSize - 1)] = static_cast<uint8_t>(len - root);
            code = nextReversed(code, len);
        }
    uint32_t used = rootSize;
    for (k = firstLong; k < n; k++) {
        const uint32_t prefix = reversed[k] & (rootSize - 1);
        if (subBits[prefix] == 0) continue;  // its sub-table is made
        const uint32_t size = 1u << subBits[prefix];
        if (used + size > tableSize) return false;
        table[prefix] = entry(root, kFastLink | subBits[prefix], used);
        for (uint32_t i = 0; i < size; i++) table[used + i] = invalid;
        subBits[prefix] = 0;
        used += size;
    }
    k = firstLong;
    for (uint32_t len = root + 1; len <= 15; len++)
        for (; k < end[len]; k++) {
            const uint32_t r = reversed[k];
            const uint32_t link = table[r & (rootSize - 1)];
            const uint32_t start = link >> 16;
            const uint32_t width = (link >> 8) & 0x0F;
            const uint32_t e = codeEntry(symbols[byLength[k]], len);
            for (uint32_t i = r >> root; i < (1u << width); i += 1u << (len - root))
                table[start + i] = e;
        }
    return true;
}

}  // namespace

bool buildLiteralTable(const uint32_t* lengths, uint32_t count,
                       const inflate_tables::LengthQuarters& q, uint32_t* table) {
    // The same for every block: made once, read-only afterwards.
    static const struct LiteralSymbols {
        uint32_t entries[288];
        LiteralSymbols() {
            using namespace inflate_tables;
            for (uint32_t sym = 0; sym < 288; sym++) {
                if (sym < 256)
                    entries[sym] = kFastLiteral | entry(0, kLitRootBits, sym);
                else if (sym == 256)
                    entries[sym] = entry(0, kFastEndOfBlock, 0);
                else if (kLengthExtra[sym - 257] == kOpInvalid)
                    entries[sym] = entry(0, kFastInvalid, 0);
                else
                    entries[sym] = entry(0, kLengthExtra[sym - 257], kLengthBase[sym - 257]);
            }
        }
    } symbols;
    return fillTable(lengths, count, q, kLitRootBits, kLitTableSize, table, symbols.entries);
}

bool buildDistanceTable(const uint32_t* lengths, uint32_t count,
                        const inflate_tables::LengthQuarters& q, uint32_t* table) {
    using namespace inflate_tables;
    uint32_t symbols[32];
    for (uint32_t sym = 0; sym < count; sym++)
        symbols[sym] = kDistExtra[sym] == kOpInvalid ? entry(0, kFastInvalid, 0)
                                                     : entry(0, kDistExtra[sym], kDistBase[sym]);
    return fillTable(lengths, count, q, kDistRootBits, kDistTableSize, table, symbols);
}

// On the heap: the Windows builds would carry static storage of this
// size in the program file, zeros and all.
const FastTables* fixedFastTables() {
    static const FastTables* const tables = [] {
        FastTables* f = static_cast<FastTables*>(qv::allocBytes(sizeof(FastTables)));
        if (f == nullptr) return f;
        uint32_t lens[288];
        inflate_tables::LengthQuarters q;
        for (uint32_t i = 0; i < 288; i++) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        inflate_tables::countLengthQuarters(lens, 288, q);
        buildLiteralTable(lens, 288, q, f->lit);
        for (uint32_t i = 0; i < 30; i++) lens[i] = 5;
        inflate_tables::countLengthQuarters(lens, 30, q);
        buildDistanceTable(lens, 30, q, f->dist);
        return f;
    }();
    return tables;
}

}  // namespace inflate_fast
