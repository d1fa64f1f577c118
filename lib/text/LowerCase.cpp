/*
 * Lower-cases UTF-16 units held little-endian in a DataBuffer. lowerCaseUnits shifts the two
 * contiguous ranges inline and passes every other non-zero unit to lowerCaseUnit, which looks it
 * up in the bucketed kLowerCaseTable.
 */
#include "text/LowerCase.h"

#include "base/DataBuffer.h"
#include "text/CodePageTableTexts.h"

uint16_t lowerCaseUnit(uint16_t unit) {
    // Buckets are chosen by unit % 100 and hold up to 50 {from, to} pairs, ended by a zero
    // from-unit. E.g. U+0130 (304) is searched in bucket 4.
    const uint16_t(*bucket)[2] = kLowerCaseTable[unit % 100];
    for (int i = 0; i < 50 && bucket[i][0] != 0; ++i)
        if (bucket[i][0] == unit) return bucket[i][1];
    return unit;
}

void lowerCaseUnits(DataBuffer& units) {
    uint8_t* p = units.getData();
    if (!p) return;
    const uint32_t size = units.getSize();
    for (uint32_t i = 0; i + 2 <= size; i += 2) {
        uint16_t u = static_cast<uint16_t>(p[i] | (p[i + 1] << 8));
        // Zero units are left as they are.
        if (u == 0) continue;
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 0x20);
        } else if (u >= 0xC0 && u <= 0xDE && u != 0xD7) {
            u = static_cast<uint16_t>(u + 0x20);
        } else {
            u = lowerCaseUnit(u);
        }
        p[i] = static_cast<uint8_t>(u);
        p[i + 1] = static_cast<uint8_t>(u >> 8);
    }
}
