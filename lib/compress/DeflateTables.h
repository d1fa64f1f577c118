#pragma once
#include <cstdint>

// The fixed tables of RFC 1951 as the deflater uses them: length and
// distance codes with their base values and extra bits, and the fixed
// Huffman codes of block type 1 (codes stored bit-reversed, ready to send).
namespace deflate_tables {

const int kLiterals = 256;
const int kLengthCodes = 29;
const int kLCodes = kLiterals + 1 + kLengthCodes;  // 286
const int kDCodes = 30;
const int kBlCodes = 19;
const int kEndBlock = 256;
const int kMaxBits = 15;
const int kMaxBlBits = 7;
const int kRep3_6 = 16;
const int kRepz3_10 = 17;
const int kRepz11_138 = 18;

extern const uint8_t kExtraLengthBits[kLengthCodes];
extern const uint8_t kExtraDistBits[kDCodes];
extern const uint8_t kExtraBlBits[kBlCodes];
extern const uint8_t kBlOrder[kBlCodes];

struct Tables {
    uint8_t lengthCode[256];  // match length - 3 -> length code
    uint8_t distCode[512];    // see distCodeOf
    uint16_t baseLength[kLengthCodes];
    uint16_t baseDist[kDCodes];
    uint16_t staticLitCode[288];
    uint8_t staticLitLen[288];
    uint16_t staticDistCode[kDCodes];
    uint8_t staticDistLen[kDCodes];
};

// Built on first use; read-only afterwards.
const Tables& tables();

// Distance code of a distance minus one (0..32767).
inline unsigned distCodeOf(const Tables& t, unsigned dist) {
    return dist < 256 ? t.distCode[dist] : t.distCode[256 + (dist >> 7)];
}

}  // namespace deflate_tables
