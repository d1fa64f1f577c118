/*
 * Implements Base64 encoding and decoding, quoted-printable and hexadecimal encoding, and dispatch
 * by coding name. Every encoder writes through a BlockWriter, which collects characters in a fixed
 * array and appends them to the StringBuffer when the array is full and when the writer is
 * destroyed. Base64 encoding handles 192-byte blocks with a kernel, either SSSE3 on x86 when the
 * CPU has it or a 12-bit pair table, and finishes with a per-group loop and '=' padding. Decoding
 * switches between a fast path over whole groups of four alphabet characters and a per-character
 * state machine that skips characters outside '+'..'z'.
 */
#include "text/ContentCoding.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/CpuFeatures.h"
#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "text/Base64Kernels.h"
#include "text/StringBuffer.h"

namespace {

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexDigits[] = "0123456789ABCDEF";
// 127 has bit 0x40 set, while every alphabet value 0..63 has it clear; the four-at-once decode
// path tests that bit.
constexpr uint8_t kNotBase64 = 127;

// Collects output characters in a fixed block and appends it to a
// StringBuffer whenever it is full.
template <int Size>
class BlockWriter {
public:
    explicit BlockWriter(StringBuffer& out) : m_out(out) {}
    ~BlockWriter() { flush(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Room for at least k more characters.
    char* reserve(int k) {
        // k must not exceed Size; after a flush the whole block is free again.
        if (m_used + k > Size) flush();
        return m_block + m_used;
    }
    // Must follow a reserve of at least k, after which the caller has written k characters at the
    // returned pointer.
    void commit(int k) { m_used += k; }
    void put(char c) {
        *reserve(1) = c;
        ++m_used;
    }
    void put(const char* s, int k) {
        std::memcpy(reserve(k), s, static_cast<size_t>(k));
        m_used += k;
    }
    void flush() {
        if (m_used > 0) m_out.appendN(m_block, m_used);
        m_used = 0;
    }

private:
    StringBuffer& m_out;
    char m_block[Size];
    int m_used = 0;
};

// Value of each character '+'..'z' in the standard alphabet; kNotBase64
// for the others in that range.
struct DecodeTable {
    // '+' through 'z' spans exactly 80 characters.
    uint8_t fromPlus[80];  // indexed by character - '+'
    uint8_t full[256];     // the same over all bytes, for the four-at-once path
    DecodeTable() {
        std::memset(fromPlus, kNotBase64, sizeof fromPlus);
        std::memset(full, kNotBase64, sizeof full);
        for (int i = 0; i < 64; ++i) {
            uint8_t c = static_cast<uint8_t>(kStandardAlphabet[i]);
            fromPlus[c - '+'] = static_cast<uint8_t>(i);
            full[c] = static_cast<uint8_t>(i);
        }
    }
};

// Built once, on first use.
const DecodeTable& decodeTable() {
    static const DecodeTable table;
    return table;
}

// The two characters of every 12-bit value, for encoding three bytes with
// two lookups.
struct PairTable {
    // 4096 two-character entries take 8 KB. For example, v = 65 gives alphabet[1], alphabet[1],
    // which is "BB" with the standard alphabet.
    char pairs[4096][2];
    explicit PairTable(const char* alphabet) {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = alphabet[v >> 6];
            pairs[v][1] = alphabet[v & 63];
        }
    }
};

// Inputs below this size are encoded with the alphabet directly; a pair
// table for a caller's alphabet is built only for larger ones.
constexpr uint32_t kPairTableWorthwhile = 8192;

// 192 input bytes into 256 characters; reads up to 196 bytes.
using EncodeBlock = void (*)(const uint8_t* in, char* out, const PairTable& table);

// Reads exactly 192 bytes as 64 groups of three bytes, writing 4 characters per group.
void encodeBlockPairs(const uint8_t* in, char* out, const PairTable& table) {
    for (int k = 0; k < 64; ++k, in += 3, out += 4) {
        uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        std::memcpy(out, table.pairs[v >> 12], 2);
        std::memcpy(out + 2, table.pairs[v & 0xFFF], 2);
    }
}

#if defined(__i386__) || defined(__x86_64__)
void encodeBlockStandardSsse3(const uint8_t* in, char* out, const PairTable&) {
    base64kernels::encodeBlockSsse3(in, out);
}
#endif

// The kernel for the standard alphabet, chosen once.
EncodeBlock standardEncodeKernel() {
#if defined(__i386__) || defined(__x86_64__)
    if (cpuFeatures().ssse3) return encodeBlockStandardSsse3;
#endif
    return encodeBlockPairs;
}

// Decodes runs of alphabet characters in bulk; null when only the
// byte-by-byte decoder is available.
using DecodeRun = size_t (*)(const uint8_t* in, size_t n, uint8_t* out);

DecodeRun decodeKernel() {
#if defined(__i386__) || defined(__x86_64__)
    if (cpuFeatures().ssse3) return base64kernels::decodeRunSsse3;
#endif
    return nullptr;
}

void encodeWith(const uint8_t* p, uint32_t n, const char* alphabet, const PairTable* table,
                EncodeBlock block, StringBuffer& out) {
    // The output is ceil(n/3)*4 characters; for example, n = 5 gives 8. The reservation is skipped
    // when that count does not fit in an int.
    uint64_t total = (static_cast<uint64_t>(n) + 2) / 3 * 4;
    if (total < 0x7FFFFFFF) out.ensureRoom(static_cast<int>(total));
    BlockWriter<256> w(out);
    uint32_t i = 0;
    // 192 input bytes fill the 256-character block.
    if (table) {
        // The loop requires 196 bytes, not 192, because a block kernel may read up to 4 bytes past
        // the 192 it encodes. The unsigned subtraction stays valid because i never exceeds n.
        for (; n - i >= 196; i += 192) {
            block(p + i, w.reserve(256), *table);
            w.commit(256);
        }
    }
    for (; n - i >= 3; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        char* d = w.reserve(4);
        d[0] = alphabet[v >> 18];
        d[1] = alphabet[(v >> 12) & 63];
        d[2] = alphabet[(v >> 6) & 63];
        d[3] = alphabet[v & 63];
        w.commit(4);
    }
    // For example, the one-byte tail 'M' (0x4D) encodes as "TQ==".
    if (n - i == 1) {
        char tail[4] = {alphabet[p[i] >> 2], alphabet[(p[i] & 3) << 4], '=', '='};
        w.put(tail, 4);
    } else if (n - i == 2) {
        char tail[4] = {alphabet[p[i] >> 2], alphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)],
                        alphabet[(p[i + 1] & 15) << 2], '='};
        w.put(tail, 4);
    }
}

}  // namespace

void encodeBase64(const void* bytes, uint32_t n, StringBuffer& out) {
    if (!bytes || n == 0) return;
    // Function-local statics, so the pair table and the kernel choice are set up once, even with
    // concurrent first calls.
    static const PairTable standard(kStandardAlphabet);
    static const EncodeBlock kernel = standardEncodeKernel();
    encodeWith(static_cast<const uint8_t*>(bytes), n, kStandardAlphabet, &standard, kernel, out);
}

void encodeBase64WithAlphabet(const void* bytes, uint32_t n, const char* alphabet,
                              StringBuffer& out) {
    if (!bytes || n == 0) return;
    // Below 8192 bytes, building the 8 KB table costs more than it saves.
    if (n < kPairTableWorthwhile) {
        encodeWith(static_cast<const uint8_t*>(bytes), n, alphabet, nullptr, encodeBlockPairs, out);
        return;
    }
    // If the allocation fails, the table is null and encodeWith uses only the per-group loop,
    // which gives the same output.
    std::unique_ptr<PairTable> table(new (std::nothrow) PairTable(alphabet));
    encodeWith(static_cast<const uint8_t*>(bytes), n, alphabet, table.get(), encodeBlockPairs, out);
}

uint8_t* decodeBase64(const char* text, uint32_t length, uint32_t& outLength) {
    outLength = 0;
    if (!text || length == 0) return nullptr;
    // Three bytes per four characters, plus 8 spare bytes, because the state machine writes out[j]
    // before the byte it is filling is complete.
    uint8_t* out =
        static_cast<uint8_t*>(qv::allocBytes(static_cast<size_t>(uint64_t(length) * 3 / 4 + 8)));
    if (!out) return nullptr;
    const DecodeTable& t = decodeTable();
    static const DecodeRun bulk = decodeKernel();
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    uint32_t i = 0, j = 0;
    int state = 0;  // characters seen of the current group of four
    while (i < length) {
        // Whole groups of four alphabet characters, decoded at once.
        if (state == 0) {
            // The kernel consumes whole groups only, so j advances by 3 bytes for every 4
            // characters.
            if (bulk && length - i >= 16) {
                size_t consumed = bulk(s + i, length - i, out + j);
                i += static_cast<uint32_t>(consumed);
                j += static_cast<uint32_t>(consumed / 4 * 3);
            }
            while (length - i >= 4) {
                uint32_t a = t.full[s[i]], b = t.full[s[i + 1]], c = t.full[s[i + 2]],
                         d = t.full[s[i + 3]];
                // Any non-alphabet character in the group, such as '=', a blank or a line break,
                // ends the fast path, and the group is read again character by character.
                if ((a | b | c | d) & 0x40) break;
                uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
                out[j] = static_cast<uint8_t>(v >> 16);
                out[j + 1] = static_cast<uint8_t>(v >> 8);
                out[j + 2] = static_cast<uint8_t>(v);
                j += 3;
                i += 4;
            }
            if (i >= length) break;
        }
        // Example: "TQ==" fails the fast path. 'T' sets out[0] = 0x4C, 'Q' ORs in 1 to give 0x4D,
        // and '=' stops the loop. outLength is 1, and the half-filled out[1] is not counted.
        uint8_t ch = s[i++];
        if (ch == '=' || ch == 0) break;
        if (ch < '+' || ch > 'z') continue;  // blanks, line breaks and the like
        uint8_t v = t.fromPlus[ch - '+'];
        switch (state) {
        case 0: out[j] = static_cast<uint8_t>(v << 2); break;
        case 1:
            out[j++] |= static_cast<uint8_t>(v >> 4);
            out[j] = static_cast<uint8_t>(v << 4);
            break;
        case 2:
            out[j++] |= static_cast<uint8_t>(v >> 2);
            out[j] = static_cast<uint8_t>(v << 6);
            break;
        default: out[j++] |= v; break;
        }
        // Once state is back to 0, the next pass tries the fast path again.
        state = (state + 1) & 3;
    }
    outLength = j;
    return out;
}

void ContentCoding::encodeQuotedPrintable(const void* bytes, uint32_t n, StringBuffer& out) const {
    if (!bytes || n == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const int limit = m_maxLineLength;
    BlockWriter<2000> w(out);
    int c = 0;  // characters on the current output line
    auto crlfAt = [&](uint32_t k) { return k + 1 < n && p[k] == '\r' && p[k + 1] == '\n'; };
    auto encoded = [&](uint8_t b) {
        // A soft break is inserted before an escape that would reach the limit; with the default
        // of 76, that happens when c is 73 or more.
        if (c >= limit - 3) {
            w.put("=\r\n", 3);
            c = 0;
        }
        char e[3] = {'=', kHexDigits[b >> 4], kHexDigits[b & 15]};
        w.put(e, 3);
        c += 3;
    };
    uint32_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        // At the start of a line, a '.' is escaped, and for "From " only the 'F' is escaped; the
        // rest is copied as it is.
        if (c == 0 && b == '.') {
            w.put("=2E", 3);
            c = 3;
        } else if (c == 0 && b == 'F' && n - i >= 5 && std::memcmp(p + i, "From ", 5) == 0) {
            w.put("=46", 3);
            c = 3;
        } else if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) {
            w.put(static_cast<char>(b));
            ++c;
        } else if (b == ' ' || b == '\t') {
            // A blank at the end of the input or just before CRLF is escaped, so " \r\n" becomes
            // "=20\r\n".
            if (i + 1 == n || crlfAt(i + 1)) {
                encoded(b);
            } else {
                w.put(static_cast<char>(b));
                ++c;
            }
        } else if (crlfAt(i)) {
            w.put("\r\n", 2);
            c = 0;
            i += 2;
            continue;
        } else {
            encoded(b);
        }
        ++i;
        // Once c reaches limit-1 (75 by default), the '=' of the soft break brings the line to the
        // limit. No soft break is added when a CRLF follows, because that pair ends the line.
        if (c >= limit - 1 && !crlfAt(i)) {
            w.put("=\r\n", 3);
            c = 0;
        }
    }
}

// For example, the byte 0x3F becomes "3F".
void ContentCoding::encodeHex(const void* bytes, uint32_t n, StringBuffer& out) const {
    if (!bytes || n == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    BlockWriter<500> w(out);
    for (uint32_t i = 0; i < n; ++i) {
        char* d = w.reserve(2);
        d[0] = kHexDigits[p[i] >> 4];
        d[1] = kHexDigits[p[i] & 15];
        w.commit(2);
    }
}

// Null or empty input still gives true with nothing appended. An unknown name clears out,
// including anything it held before.
bool encodeByName(const DataBuffer& bytes, const char* codingName, StringBuffer& out) {
    StringBuffer name(codingName);
    name.trim();
    const uint8_t* p = bytes.getData();
    const uint32_t n = bytes.getSize();
    ContentCoding coding;
    if (name.equalsIgnoreCase("base64") || name.equalsIgnoreCase("base-64")) {
        encodeBase64(p, n, out);
    } else if (name.equalsIgnoreCase("qp") || name.equalsIgnoreCase("quoted-printable")) {
        coding.encodeQuotedPrintable(p, n, out);
    } else if (name.equalsIgnoreCase("hex") || name.equalsIgnoreCase("hexidecimal")) {
        coding.encodeHex(p, n, out);
    } else if (name.equalsIgnoreCase("asc") || name.equalsIgnoreCase("ansi")) {
        if (n) out.appendN(p, static_cast<int>(n));
    } else {
        out.clear();
        return false;
    }
    return true;
}
