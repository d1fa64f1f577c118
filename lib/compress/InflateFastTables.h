#pragma once
#include <cstdint>

#include "compress/InflateTables.h"

// Decoding tables for the whole-buffer loop: one 32-bit entry per index of
// the next rootBits input bits (least significant first), so a lookup needs
// no further unpacking than a shift and a mask.
//
//   bits 0-7    bits the entry consumes (a literal's code; a length or
//               distance code and its extra bits), from the first bit of
//               its code also in a sub-table; for a link the root bits,
//               after which the sub-table's index bits follow
//   bits 8-15   for a literal kLitRootBits, so that these 16 bits say
//               where the next root index lies after it; else the kind:
//               kFastEndOfBlock, kFastLink | sub-table bits, kFastInvalid,
//               or (below kFastSpecial) the code length of a length or
//               distance, after which its extra bits follow
//   bits 16-30  a literal's byte, the length or distance base, or the
//               sub-table's first index
//   bit 31      kFastLiteral: the entry is a literal
namespace inflate_fast {

const uint32_t kFastLiteral = 0x80000000;
const uint32_t kFastSpecial = 0x10;  // kinds at or above this, other than literals
const uint32_t kFastLink = 0x10;
const uint32_t kFastEndOfBlock = 0x20;
const uint32_t kFastInvalid = 0x30;

const uint32_t kLitRootBits = 11;
const uint32_t kDistRootBits = 9;
// Room for every code a block may bring: a complete literal/length code
// needs at most 2,048 + 915 entries with 11 root bits; a distance code
// the window loop accepts, even an incomplete one, at most 512 + 960 with
// 9 (its own table has 6 root bits and room for 960 sub-table entries;
// the eight 9-bit prefixes under one 6-bit prefix need no more than that
// prefix's sub-table).
const uint32_t kLitTableSize = 3072;
const uint32_t kDistTableSize = 2048;

struct FastTables {
    uint32_t lit[kLitTableSize];
    uint32_t dist[kDistTableSize];
};

// Builds the literal/length table from count lengths, counted in q
// (symbols below 256 are literals, 256 ends the block, 257-285 are
// lengths, the rest invalid). The code must be one buildDecodingTable
// accepted. False: does not fit.
bool buildLiteralTable(const uint32_t* lengths, uint32_t count,
                       const inflate_tables::LengthQuarters& q, uint32_t* table);
// The distance table from count lengths, counted in q (symbols 30 and 31
// invalid); unassigned codes of an incomplete code are invalid.
bool buildDistanceTable(const uint32_t* lengths, uint32_t count,
                        const inflate_tables::LengthQuarters& q, uint32_t* table);

// The fixed codes of block type 1; built once, read-only afterwards, never
// freed. Null when there was no memory for them the first time.
const FastTables* fixedFastTables();

}  // namespace inflate_fast
