/*
 * Builds the lookup tables that decode canonical Huffman codes from their code lengths, and judges
 * a code's shape without building it. countLengthQuarters counts the lengths, and countCode sums
 * those counts and applies the Kraft test. codeShape and buildDecodingTable both start from that
 * verdict: codeShape only sizes the sub-tables, while buildDecodingTable assigns the canonical
 * codes and fills the root and sub-table entries. The base and extra arrays give each length and
 * distance symbol its value, and the fixed block-type-1 tables come from the fixed lengths through
 * the same builder.
 */
#include "compress/InflateTables.h"

#include <cstring>

#include "base/Memory.h"
#include "compress/ReverseBits.h"

namespace inflate_tables {

// Indexed by length symbol minus 257: index 13 (symbol 270) has base 23 and two extra bits, so
// lengths 23-26. Index 28 is 258 with no extra bits, and indexes 29-30 decode as invalid through
// their kOpInvalid extra entries.
const uint16_t kLengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                  17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                  99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,          2,         2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, kOpInvalid, kOpInvalid};
// Indexed by distance symbol; symbols 30 and 31 decode as invalid through their kOpInvalid extra
// entries.
const uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,   33,
                                49,   65,   97,   129,  193,  257,   385,   513,   769, 1025, 1537,
                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
const uint8_t kDistExtra[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,          3,         4,
                                4,  5,  5,  6,  6,  7,  7,  8,  8,          9,         9,
                                10, 10, 11, 11, 12, 12, 13, 13, kOpInvalid, kOpInvalid};

// Every length must lie in 0-15, since it indexes a count row directly.
void countLengthQuarters(const uint32_t* lengths, uint32_t count, LengthQuarters& q) {
    std::memset(q.cnt, 0, sizeof q.cnt);
    const uint32_t step = count / 4;
    q.step = step;
    for (uint32_t i = 0; i < step; i++) {
        q.cnt[0][lengths[i]]++;
        q.cnt[1][lengths[step + i]]++;
        q.cnt[2][lengths[2 * step + i]]++;
        q.cnt[3][lengths[3 * step + i]]++;
    }
    // With count 19, step is 4: the quarters take indexes 0-3, 4-7, 8-11 and 12-15, and this loop
    // adds 16-18 to the fourth.
    for (uint32_t i = 4 * step; i < count; i++) q.cnt[3][lengths[i]]++;
}

namespace {

// The summed counts, the longest length present (0 when no symbol has a code) and the Kraft
// verdict.
struct CodeCounts {
    uint32_t cnt[16];
    uint32_t maxLen;
    BuildResult shape;
};

CodeCounts countCode(const LengthQuarters& q) {
    CodeCounts c = {};
    for (uint32_t len = 0; len <= 15; len++)
        c.cnt[len] = q.cnt[0][len] + q.cnt[1][len] + q.cnt[2][len] + q.cnt[3][len];
    c.maxLen = 15;
    while (c.maxLen > 0 && c.cnt[c.maxLen] == 0) c.maxLen--;
    // left holds the codes still free at the current length: it doubles per length and loses one
    // per code of that length, and below zero more codes were assigned than exist. For lengths
    // {2,2,2}: 2 are free at length 1 and 4 - 3 = 1 at length 2, so one code stays unused.
    int32_t left = 1;
    for (uint32_t len = 1; len <= 15; len++) {
        left = (left << 1) - static_cast<int32_t>(c.cnt[len]);
        if (left < 0) {
            c.shape = OverSubscribed;
            return c;
        }
    }
    // A code with free codes is Incomplete unless its longest length is 1, so a single symbol of
    // length 1 counts as Complete; with no codes maxLen is 0 and the result is Complete too.
    c.shape = left > 0 && c.maxLen > 1 ? Incomplete : Complete;
    return c;
}

}  // namespace

BuildResult codeShape(const LengthQuarters& q, uint32_t root, uint32_t tableSize) {
    CodeCounts c = countCode(q);
    if (c.maxLen == 0 || c.shape == OverSubscribed) return c.shape;
    // The same root clamping as buildDecodingTable, so both size the sub-tables alike.
    if (root > c.maxLen) root = c.maxLen;
    // The sub-tables, one per root prefix of the longer codes, as wide as
    // its longest code. The codes of one length are consecutive, and the
    // prefixes ascend with the lengths: a prefix is shared only by the
    // last codes of one length and the first of the next one present.
    uint32_t need = 1u << root;
    // code runs through the first canonical code of each length; cnt[0] is cleared so symbols
    // without a code do not shift it. With root 2, three codes of length 2 (0-2) and two of length
    // 3 (6 and 7): both length-3 codes have prefix 3, so need is 4 + 2 = 6.
    uint32_t code = 0;
    uint32_t lastPrefix = 0xFFFFFFFF;
    uint32_t lastSize = 0;
    c.cnt[0] = 0;
    for (uint32_t len = 1; len <= c.maxLen; len++) {
        code = (code + c.cnt[len - 1]) << 1;
        if (len <= root || c.cnt[len] == 0) continue;
        const uint32_t first = code >> (len - root);
        const uint32_t last = (code + c.cnt[len] - 1) >> (len - root);
        // A prefix shared with the previous length's last codes gets one sub-table as wide as the
        // longer length, so the narrower one counted for it is taken back.
        if (first == lastPrefix) need -= lastSize;
        need += (last - first + 1) << (len - root);
        lastPrefix = last;
        lastSize = 1u << (len - root);
    }
    return need > tableSize ? OverSubscribed : c.shape;
}

BuildResult buildDecodingTable(const uint32_t* lengths, uint32_t count, uint32_t simpleCount,
                               const uint16_t* base, const uint8_t* extra, InflateEntry* table,
                               uint32_t tableSize, uint32_t& lookupBits) {
    LengthQuarters q;
    countLengthQuarters(lengths, count, q);
    CodeCounts counts = countCode(q);
    uint32_t* const cnt = counts.cnt;
    const uint32_t maxLen = counts.maxLen;
    // No codes at all: one invalid entry read with zero bits.
    if (maxLen == 0) {
        lookupBits = 0;
        table[0] = {kOpInvalid, 0, 0};
        return Complete;
    }
    uint32_t root = lookupBits;
    if (root > maxLen) root = maxLen;
    lookupBits = root;
    if (counts.shape == OverSubscribed) return OverSubscribed;

    uint32_t nextCode[16];
    uint32_t code = 0;
    cnt[0] = 0;
    for (uint32_t len = 1; len <= 15; len++) {
        code = (code + cnt[len - 1]) << 1;
        nextCode[len] = code;
    }
    // Symbols in canonical order: by length, then by value.
    uint16_t sorted[320];
    uint32_t offs[16];
    offs[1] = 0;
    // offs[len] is where the symbols of length len start in sorted; the placing loop advances each
    // one, so afterwards offs[15] is the number of symbols that have a code.
    for (uint32_t len = 1; len < 15; len++) offs[len + 1] = offs[len] + cnt[len];
    for (uint32_t sym = 0; sym < count; sym++)
        if (lengths[sym] != 0) sorted[offs[lengths[sym]]++] = static_cast<uint16_t>(sym);
    const uint32_t used = offs[15];

    // Codes of one length are consecutive in symbol order, so codes[i] is the canonical code of
    // sorted[i], most significant bit first.
    uint16_t codes[320];
    for (uint32_t i = 0; i < used; i++)
        codes[i] = static_cast<uint16_t>(nextCode[lengths[sorted[i]]]++);

    // Root entries that no code reaches stay invalid with root bits, which is what an incomplete
    // code leaves unassigned.
    for (uint32_t i = 0; i < (1u << root); i++)
        table[i] = {kOpInvalid, static_cast<uint8_t>(root), 0};
    uint32_t next = 1u << root;
    uint32_t curPrefix = 0xFFFFFFFF;
    uint32_t subStart = 0;
    uint32_t subBits = 0;
    for (uint32_t i = 0; i < used; i++) {
        const uint32_t sym = sorted[i];
        const uint32_t len = lengths[sym];
        const uint32_t c = codes[i];
        InflateEntry e;
        // For the code-length code simpleCount is 19, so all its symbols come out with op
        // kOpLiteral and the symbol as val.
        if (sym < simpleCount) {
            e.op = sym < 256 ? kOpLiteral : kOpEndOfBlock;
            e.val = static_cast<uint16_t>(sym);
        } else {
            if (base == nullptr || extra == nullptr) return InternalError;
            e.op = extra[sym - simpleCount];
            e.val = base[sym - simpleCount];
        }
        if (len <= root) {
            e.bits = static_cast<uint8_t>(len);
            // A short code fills every root index whose low len bits equal its reversed code: with
            // root 9 and length 7, the indexes r, r + 128, r + 256 and r + 384.
            for (uint32_t k = bit_order::reverseBits(c, len); k < (1u << root); k += 1u << len)
                table[k] = e;
            continue;
        }
        // The top root bits of a longer code choose its link entry, and its remaining low bits
        // index the sub-table.
        const uint32_t prefix = c >> (len - root);
        if (prefix != curPrefix) {
            // A sub-table as wide as the longest code that shares this prefix
            // (codes sharing a prefix follow each other, longest last).
            uint32_t longest = len;
            for (uint32_t j = i + 1; j < used; j++) {
                const uint32_t lj = lengths[sorted[j]];
                if ((static_cast<uint32_t>(codes[j]) >> (lj - root)) != prefix) break;
                longest = lj;
            }
            subBits = longest - root;
            // Sub-tables are placed one after another from index 2^root; running past tableSize
            // reports over-subscribed, the same verdict codeShape gives.
            if (next + (1u << subBits) > tableSize) return OverSubscribed;
            subStart = next;
            next += 1u << subBits;
            for (uint32_t k = 0; k < (1u << subBits); k++)
                table[subStart + k] = {kOpInvalid, static_cast<uint8_t>(subBits), 0};
            // The link consumes the root bits; op minus kOpLinkBase is the sub-table's index
            // width, and val is its first entry.
            table[bit_order::reverseBits(prefix, root)] = {
                static_cast<uint8_t>(kOpLinkBase + subBits), static_cast<uint8_t>(root),
                static_cast<uint16_t>(subStart)};
            curPrefix = prefix;
        }
        const uint32_t subLen = len - root;
        e.bits = static_cast<uint8_t>(subLen);
        // A code shorter than the sub-table's width repeats every 2^subLen entries, as in the root
        // table.
        const uint32_t low = bit_order::reverseBits(c & ((1u << subLen) - 1), subLen);
        for (uint32_t k = low; k < (1u << subBits); k += 1u << subLen) table[subStart + k] = e;
    }
    // An incomplete code is returned with its unassigned entries left invalid; each caller decides
    // whether to accept it.
    return counts.shape;
}

void buildFixedTables(InflateEntry* lit, InflateEntry* dist, uint32_t& litBits,
                      uint32_t& distBits) {
    uint32_t lens[288];
    // Symbols 0-143 get 8 bits, 144-255 get 9, 256-279 get 7 and 280-287 get 8. With a 7-bit root,
    // the 8-bit and 9-bit codes go into sub-tables.
    for (uint32_t i = 0; i < 288; i++) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    litBits = 7;
    buildDecodingTable(lens, 288, 257, kLengthBase, kLengthExtra, lit, kLitTableSize, litBits);
    for (uint32_t i = 0; i < 30; i++) lens[i] = 5;
    distBits = 5;
    // All 30 distance symbols get 5 bits with a 5-bit root, so the distance table has no
    // sub-tables.
    buildDecodingTable(lens, 30, 0, kDistBase, kDistExtra, dist, kDistTableSize, distBits);
}

// On the heap: the Windows builds would carry static storage of this size
// in the program file, zeros and all.
const FixedTables* fixedTables() {
    // A function-local static is initialized once, on the first call, even with concurrent
    // callers; every later call returns the same pointer.
    static const FixedTables* const tables = [] {
        FixedTables* f = static_cast<FixedTables*>(qv::allocBytes(sizeof(FixedTables)));
        if (f != nullptr) buildFixedTables(f->lit, f->dist, f->litBits, f->distBits);
        return f;
    }();
    return tables;
}

}  // namespace inflate_tables
