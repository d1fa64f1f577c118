#include "compress/Adler32.h"

namespace {
const uint32_t kBase = 65521;
// Largest n such that 255 n (n + 1) / 2 + (n + 1) (kBase - 1) fits 32 bits.
const uint32_t kMaxRun = 5552;
}  // namespace

uint32_t adler32Update(uint32_t adler, const unsigned char* data, uint32_t length) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (length > 0) {
        uint32_t run = length < kMaxRun ? length : kMaxRun;
        length -= run;
        while (run >= 8) {
            for (int i = 0; i < 8; i++) {
                a += data[i];
                b += a;
            }
            data += 8;
            run -= 8;
        }
        while (run-- > 0) {
            a += *data++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}
