#include "signalr/Base64Decoder.h"

#include <array>

namespace relaywire::signalr {
namespace {

constexpr uint8_t notInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> makeSextetTable() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = notInAlphabet;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    return t;
}

constexpr std::array<uint8_t, 256> sextetOf = makeSextetTable();

}  // namespace

void decodeBase64Skipping(const char* text, size_t length, std::vector<uint8_t>& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t start = out.size();
    out.resize(start + length / 4 * 3 + 3);
    uint8_t* dst = out.data() + start;
    size_t i = 0;
    uint32_t group = 0;
    int have = 0;
    while (i < length) {
        // Fast path: four alphabet characters in a row.
        if (have == 0) {
            while (i + 4 <= length) {
                uint32_t a = sextetOf[in[i]], b = sextetOf[in[i + 1]], c = sextetOf[in[i + 2]],
                         d = sextetOf[in[i + 3]];
                if ((a | b | c | d) & 0xC0) break;  // one of them is outside the alphabet
                uint32_t v = a << 18 | b << 12 | c << 6 | d;
                dst[0] = static_cast<uint8_t>(v >> 16);
                dst[1] = static_cast<uint8_t>(v >> 8);
                dst[2] = static_cast<uint8_t>(v);
                dst += 3;
                i += 4;
            }
            if (i >= length) break;
        }
        uint8_t s = sextetOf[in[i++]];
        if (s == notInAlphabet) continue;
        group = group << 6 | s;
        if (++have == 4) {
            dst[0] = static_cast<uint8_t>(group >> 16);
            dst[1] = static_cast<uint8_t>(group >> 8);
            dst[2] = static_cast<uint8_t>(group);
            dst += 3;
            group = 0;
            have = 0;
        }
    }
    if (have == 2) {
        *dst++ = static_cast<uint8_t>(group >> 4);
    } else if (have == 3) {
        *dst++ = static_cast<uint8_t>(group >> 10);
        *dst++ = static_cast<uint8_t>(group >> 2);
    }
    out.resize(static_cast<size_t>(dst - out.data()));
}

}  // namespace relaywire::signalr
