#include "text/UnicodeForms.h"

#include <cstring>

#include "text/DirectWriter.h"

namespace {

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint16_t unitAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Characters UTF-7 writes as themselves (RFC 2152 set D, space, tab, CR, LF).
bool isDirect(uint16_t u) {
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return u != 0 && u < 0x80 && std::strchr("'(),-./:? \t\r\n", static_cast<int>(u)) != nullptr;
}

}  // namespace

bool utf16ToUtf8(const uint8_t* utf16, uint32_t n, DataBuffer& out) {
    uint32_t units = n / 2;
    DirectWriter w(out, uint64_t(units) * 3);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    const uint8_t* s = utf16;
    const uint8_t* end = utf16 + 2 * uint64_t(units);
    constexpr uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
    while (s < end) {
        // Four ASCII units at a time (a zero unit takes the slow way: it
        // produces nothing).
        while (end - s >= 8) {
            uint64_t v = load64(s);
            if ((v & 0xFF80FF80FF80FF80ull) != 0 || ((v - kLow) & ~v & kHigh) != 0) break;
            d[0] = s[0];
            d[1] = s[2];
            d[2] = s[4];
            d[3] = s[6];
            d += 4;
            s += 8;
        }
        // Then unit by unit up to the next ASCII one, which may start a run.
        while (s < end) {
            uint16_t u = unitAt(s);
            s += 2;
            if (u < 0x80) {
                if (u != 0) *d++ = static_cast<uint8_t>(u);
                break;
            }
            if (u < 0x800) {
                d[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
                d[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                d += 2;
            } else if (u >= 0xD800 && u <= 0xDBFF && end - s >= 2 && unitAt(s) >= 0xDC00 &&
                       unitAt(s) <= 0xDFFF) {
                uint32_t v = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (unitAt(s) - 0xDC00u);
                s += 2;
                d[0] = static_cast<uint8_t>(0xF0 | (v >> 18));
                d[1] = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
                d[2] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
                d[3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
                d += 4;
            } else {
                // Also a surrogate without its partner, kept as the unit it is.
                d[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
                d[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
                d[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                d += 3;
            }
        }
    }
    w.finish(d);
    return (n & 1) == 0;
}

bool utf8ToUtf16(const uint8_t* utf8, uint32_t n, DataBuffer& out) {
    DirectWriter w(out, uint64_t(n) * 2);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    bool all = true;
    const uint8_t* s = utf8;
    const uint8_t* end = utf8 + n;
    while (s < end) {
        while (end - s >= 8) {  // eight ASCII bytes at a time
            uint64_t v = load64(s);
            if (v & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) {
                d[2 * k] = s[k];
                d[2 * k + 1] = 0;
            }
            d += 16;
            s += 8;
        }
        // Then sequence by sequence up to the next ASCII byte, which may start
        // a run.
        while (s < end) {
            uint8_t b = s[0];
            if (b < 0x80) {
                d[0] = b;
                d[1] = 0;
                d += 2;
                s += 1;
                break;
            }
            if (b >= 0xC2 && b <= 0xDF && end - s >= 2 && isContinuation(s[1])) {
                putUnit(d, static_cast<uint16_t>(((b & 0x1F) << 6) | (s[1] & 0x3F)));
                s += 2;
            } else if (b >= 0xE0 && b <= 0xEF && end - s >= 3 && isContinuation(s[1]) &&
                       isContinuation(s[2]) && (b != 0xE0 || s[1] >= 0xA0)) {
                putUnit(d, static_cast<uint16_t>(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) |
                                                 (s[2] & 0x3F)));
                s += 3;
            } else if (b >= 0xF0 && b <= 0xF4 && end - s >= 4 && isContinuation(s[1]) &&
                       isContinuation(s[2]) && isContinuation(s[3]) &&
                       (b != 0xF0 || s[1] >= 0x90) && (b != 0xF4 || s[1] <= 0x8F)) {
                // Beyond the Basic Multilingual Plane: a surrogate pair.
                uint32_t v = (uint32_t(b & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                             (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
                v -= 0x10000;
                putUnit(d, static_cast<uint16_t>(0xD800 + (v >> 10)));
                putUnit(d, static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
                s += 4;
            } else {
                s += 1;  // not UTF-8: the byte is dropped
                all = false;
            }
        }
    }
    w.finish(d);
    return all;
}

bool utf8ToUtf32(const uint8_t* utf8, uint32_t n, bool bigEndian, DataBuffer& out) {
    DirectWriter w(out, uint64_t(n) * 4);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    uint32_t i = 0;
    while (i < n) {
        uint8_t b = utf8[i];
        uint32_t length = b < 0x80   ? 1
                          : b < 0xC2 ? 0
                          : b < 0xE0 ? 2
                          : b < 0xF0 ? 3
                          : b < 0xF5 ? 4
                                     : 0;
        if (length == 0 || n - i < length) {
            w.finish(d);
            return false;
        }
        // Second-byte ranges that rule out overlong forms, surrogates and
        // values beyond U+10FFFF.
        if (length >= 2) {
            uint8_t s1 = utf8[i + 1];
            uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
            uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
            if (s1 < lo || s1 > hi) {
                w.finish(d);
                return false;
            }
            for (uint32_t k = 2; k < length; ++k)
                if (!isContinuation(utf8[i + k])) {
                    w.finish(d);
                    return false;
                }
        }
        uint32_t v = length == 1 ? b : (b & (0x7F >> length));
        for (uint32_t k = 1; k < length; ++k) v = (v << 6) | (utf8[i + k] & 0x3F);
        if (bigEndian) {
            d[0] = static_cast<uint8_t>(v >> 24);
            d[1] = static_cast<uint8_t>(v >> 16);
            d[2] = static_cast<uint8_t>(v >> 8);
            d[3] = static_cast<uint8_t>(v);
        } else {
            d[0] = static_cast<uint8_t>(v);
            d[1] = static_cast<uint8_t>(v >> 8);
            d[2] = static_cast<uint8_t>(v >> 16);
            d[3] = static_cast<uint8_t>(v >> 24);
        }
        d += 4;
        i += length;
    }
    w.finish(d);
    return true;
}

bool utf32ToUtf8(const uint8_t* utf32, uint32_t n, bool bigEndian, DataBuffer& out) {
    if (n < 4) return false;
    uint32_t count = n / 4;
    DirectWriter w(out, uint64_t(count) * 4);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = utf32 + 4 * i;
        uint32_t v =
            bigEndian
                ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        if (v >= 0xD800 && v <= 0xDFFF) {  // a lone surrogate is not a character
            w.finish(d);
            return false;
        }
        if (v > 0x10FFFF) v = 0xFFFD;
        if (v < 0x80) {
            *d++ = static_cast<uint8_t>(v);
        } else if (v < 0x800) {
            *d++ = static_cast<uint8_t>(0xC0 | (v >> 6));
            *d++ = static_cast<uint8_t>(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            *d++ = static_cast<uint8_t>(0xE0 | (v >> 12));
            *d++ = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
            *d++ = static_cast<uint8_t>(0x80 | (v & 0x3F));
        } else {
            *d++ = static_cast<uint8_t>(0xF0 | (v >> 18));
            *d++ = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
            *d++ = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
            *d++ = static_cast<uint8_t>(0x80 | (v & 0x3F));
        }
    }
    w.finish(d);
    return n % 4 == 0;
}

bool utf16ToUtf7(const uint8_t* utf16, uint32_t n, DataBuffer& out) {
    uint32_t units = n / 2;
    uint32_t i = 0;
    if (units > 0 && unitAt(utf16) == 0xFEFF) i = 1;
    // Worst case: every unit alone in its own run, "+" three digits "-".
    DirectWriter w(out, uint64_t(units) * 5 + 2);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    bool inRun = false;
    uint32_t bits = 0;
    int bitCount = 0;
    for (; i < units; ++i) {
        uint16_t u = unitAt(utf16 + 2 * i);
        if (isDirect(u) || u == '+') {
            if (inRun) {
                if (bitCount > 0)
                    *d++ = static_cast<uint8_t>(kBase64[(bits << (6 - bitCount)) & 63]);
                *d++ = '-';
                inRun = false;
                bitCount = 0;
            }
            *d++ = static_cast<uint8_t>(u);
            if (u == '+') *d++ = '-';
            continue;
        }
        if (!inRun) {
            *d++ = '+';
            inRun = true;
            bits = 0;
        }
        bits = (bits << 16) | u;
        bitCount += 16;
        while (bitCount >= 6) {
            bitCount -= 6;
            *d++ = static_cast<uint8_t>(kBase64[(bits >> bitCount) & 63]);
        }
        bits &= (1u << bitCount) - 1;
    }
    if (inRun) {
        if (bitCount > 0) *d++ = static_cast<uint8_t>(kBase64[(bits << (6 - bitCount)) & 63]);
        *d++ = '-';
    }
    w.finish(d);
    return (n & 1) == 0;
}

bool utf7ToUtf16(const uint8_t* utf7, uint32_t n, DataBuffer& out) {
    DirectWriter w(out, uint64_t(n) * 2);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    bool all = true;
    uint32_t i = 0;
    while (i < n) {
        uint8_t b = utf7[i++];
        if (b & 0x80) {
            all = false;
            continue;
        }
        if (b != '+') {
            putUnit(d, b);
            continue;
        }
        if (i < n && utf7[i] == '-') {  // "+-" is a plus sign
            putUnit(d, '+');
            ++i;
            continue;
        }
        uint32_t bits = 0;
        int bitCount = 0;
        while (i < n) {
            int v = base64Value(utf7[i]);
            if (v < 0) break;
            ++i;
            bits = (bits << 6) | static_cast<uint32_t>(v);
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                putUnit(d, static_cast<uint16_t>(bits >> bitCount));
                bits &= (1u << bitCount) - 1;
            }
        }
        // A run ends with fewer than six leftover bits, all zero.
        if (bitCount >= 6 || bits != 0) all = false;
        if (i < n && utf7[i] == '-') ++i;
    }
    w.finish(d);
    return all;
}
