#pragma once
#include <cstdint>

// Multi-level decoding tables for the canonical Huffman codes of RFC 1951.
// A table of 2^w entries is indexed by the next w input bits (least
// significant first); an entry either decodes a symbol or links to a
// sub-table for the bits that follow.
struct InflateEntry {
    uint8_t op;    // see the kOp constants; 0-13: length/distance extra bits
    uint8_t bits;  // bits consumed at this level
    uint16_t val;  // byte, base value, or sub-table index
};

namespace inflate_tables {

const uint8_t kOpLiteral = 16;
const uint8_t kOpEndOfBlock = 15;
const uint8_t kOpLinkBase = 16;  // 17-31: link, op - 16 more bits index the sub-table
const uint8_t kOpInvalid = 99;

inline bool isLink(uint8_t op) { return op > kOpLinkBase && op < 32; }

// Entries reserved per table: more than any complete code of up to 288
// (literal and length) or 32 (distance) symbols needs with these lookup
// widths. An incomplete code that would need more counts as over-subscribed.
const uint32_t kLitTableSize = 2048;
const uint32_t kDistTableSize = 1024;
const uint32_t kCodeLenTableSize = 128;

enum BuildResult { Complete = 0, Incomplete = 1, OverSubscribed = 2, InternalError = 3 };

// Builds the table for count code lengths. Symbols below simpleCount
// decode as literals (below 256) or end of block; the others take their
// base value and extra bits from base/extra (op 99 where extra is 99).
// lookupBits: wanted first-level width in, width used out (no wider than
// the longest length; 0 for an all-zero list). An incomplete
// code whose longest length is 1 counts as complete. InternalError: a
// symbol needs a base value but none was given.
BuildResult buildDecodingTable(const uint32_t* lengths, uint32_t count, uint32_t simpleCount,
                               const uint16_t* base, const uint8_t* extra, InflateEntry* table,
                               uint32_t tableSize, uint32_t& lookupBits);

// The code lengths of a list counted a quarter of it at a time, the four
// quarters in step: a run of equal lengths would otherwise wait on each
// count's store. Quarter q is lengths[q * step, (q + 1) * step), the last
// one to the end of the list.
struct LengthQuarters {
    uint16_t cnt[4][16];
    uint32_t step;
};
void countLengthQuarters(const uint32_t* lengths, uint32_t count, LengthQuarters& q);

// What buildDecodingTable reports for the code counted in q, with root
// lookup bits wanted and tableSize entries, without building the table:
// over-subscribed (also when its sub-tables would not fit), incomplete
// (unless the longest length is 1), or complete (so is an all-zero list).
BuildResult codeShape(const LengthQuarters& q, uint32_t root, uint32_t tableSize);

extern const uint16_t kLengthBase[31];
extern const uint8_t kLengthExtra[31];
extern const uint16_t kDistBase[32];
extern const uint8_t kDistExtra[32];

struct FixedTables {
    InflateEntry lit[kLitTableSize];
    InflateEntry dist[kDistTableSize];
    uint32_t litBits;
    uint32_t distBits;
};
// The fixed codes of block type 1 into the given tables.
void buildFixedTables(InflateEntry* lit, InflateEntry* dist, uint32_t& litBits, uint32_t& distBits);
// The fixed codes' tables, shared: built once, read-only afterwards, never
// freed. Null when there was no memory for them the first time.
const FixedTables* fixedTables();

}  // namespace inflate_tables
