#include "text/LowerCase.h"

#include "text/CodePageTableTexts.h"

uint16_t lowerCaseUnit(uint16_t unit) {
    const uint16_t(*bucket)[2] = kLowerCaseTable[unit % 100];
    for (int i = 0; i < 50 && bucket[i][0] != 0; ++i)
        if (bucket[i][0] == unit) return bucket[i][1];
    return unit;
}
