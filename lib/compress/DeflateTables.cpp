/*
 * Builds the deflate lookup tables once, on the first call to tables(), and shares them with every
 * later call. The tables give each match length and distance a code plus the base value its extra
 * bits are added to. They also hold the fixed literal/length and distance codes, stored
 * bit-reversed like the dynamic ones.
 */
#include "compress/DeflateTables.h"
#include "compress/ReverseBits.h"

namespace deflate_tables {

const uint8_t kExtraLengthBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t kExtraDistBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kExtraBlBits[kBlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
const uint8_t kBlOrder[kBlCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

namespace {

Tables build() {
    Tables t{};
    int length = 0;
    int code;
    // Each length code covers 1 << extra lengths from its base. lengthCode is indexed by length
    // minus 3, the value tallyMatch stores.
    for (code = 0; code < kLengthCodes - 1; code++) {
        t.baseLength[code] = static_cast<uint16_t>(length);
        for (int n = 0; n < (1 << kExtraLengthBits[code]); n++)
            t.lengthCode[length++] = static_cast<uint8_t>(code);
    }
    // Length 258 has a code of its own (no extra bits), although it could
    // also be coded by code 27 with all extra bits set.
    t.lengthCode[length - 1] = static_cast<uint8_t>(code);
    // length - 1 is the last index filled, so the final code's base is that index and it takes no
    // extra bits.
    t.baseLength[code] = static_cast<uint16_t>(length - 1);

    int dist = 0;
    for (code = 0; code < 16; code++) {
        t.baseDist[code] = static_cast<uint16_t>(dist);
        for (int n = 0; n < (1 << kExtraDistBits[code]); n++)
            t.distCode[dist++] = static_cast<uint8_t>(code);
    }
    // Past the first 16 codes, entries start at 256 and each covers 128 distances, so dist is
    // counted in units of 128.
    dist >>= 7;
    for (; code < kDCodes; code++) {
        t.baseDist[code] = static_cast<uint16_t>(dist << 7);
        for (int n = 0; n < (1 << (kExtraDistBits[code] - 7)); n++)
            t.distCode[256 + dist++] = static_cast<uint8_t>(code);
    }

    int blCount[kMaxBits + 1] = {};
    // Fixed lengths by symbol range, then canonical codes built the same way genCodes does.
    for (int n = 0; n < 288; n++) {
        int len = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
        t.staticLitLen[n] = static_cast<uint8_t>(len);
        blCount[len]++;
    }
    unsigned nextCode[kMaxBits + 1] = {};
    unsigned c = 0;
    for (int bits = 1; bits <= kMaxBits; bits++) {
        c = (c + blCount[bits - 1]) << 1;
        nextCode[bits] = c;
    }
    for (int n = 0; n < 288; n++) {
        int len = t.staticLitLen[n];
        t.staticLitCode[n] = static_cast<uint16_t>(bit_order::reverseBits(nextCode[len]++, len));
    }
    // Every fixed distance code is 5 bits long and equals its symbol number, reversed.
    for (int n = 0; n < kDCodes; n++) {
        t.staticDistLen[n] = 5;
        t.staticDistCode[n] =
            static_cast<uint16_t>(bit_order::reverseBits(static_cast<unsigned>(n), 5));
    }
    return t;
}

}  // namespace

const Tables& tables() {
    static const Tables t = build();
    return t;
}

}  // namespace deflate_tables
