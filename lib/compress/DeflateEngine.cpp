// Matching half of the deflate engine: the window, the hash chains and the
// greedy, lazy and stored compressors.
#include "compress/DeflateEngine.h"

#include <cstring>

#include "base/Memory.h"
#include "compress/Adler32.h"
#include "compress/Deflater.h"

namespace {

struct LevelConfig {
    uint16_t goodLength;  // use a quarter of the chain beyond this match length
    uint16_t maxLazy;     // lazy: no deferral beyond; greedy: insertion limit
    uint16_t niceLength;  // stop searching at this length
    uint16_t maxChain;
};

const LevelConfig kConfig[10] = {
    {0, 0, 0, 0},         {4, 4, 8, 4},         {4, 5, 16, 8},     {4, 6, 32, 32},
    {4, 4, 16, 16},       {8, 16, 32, 32},      {8, 16, 128, 128}, {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

// Slack after the window: the match comparison reads 8 bytes at a time.
const uint32_t kWindowSlack = 16;
// A block's coded form: at most 16383 symbols of 48 bits, the trees, and
// the bytes left from the previous block.
const uint32_t kPendingSize = 131072;

inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint16_t load16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Number of equal bytes at a and b, at most 255.
inline uint32_t equalRun(const unsigned char* a, const unsigned char* b) {
    uint32_t n = 0;
    while (n < 255) {
        uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) {
            n += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
            return n < 255 ? n : 255;
        }
        n += 8;
    }
    return 255;
}

}  // namespace

DeflateEngine::DeflateEngine(Deflater* stream, int level)
    : m_stream(stream), m_tables(deflate_tables::tables()), m_level(level) {
    const LevelConfig& c = kConfig[level];
    m_goodMatch = c.goodLength;
    m_maxLazyMatch = c.maxLazy;
    m_niceMatch = c.niceLength;
    m_maxChainLength = c.maxChain;

    unsigned char* window = static_cast<unsigned char*>(qv::allocBytes(kWindowSize + kWindowSlack));
    m_prev = static_cast<uint16_t*>(qv::allocBytes(kWSize * sizeof(uint16_t)));
    m_head = static_cast<uint16_t*>(qv::allocBytes(kHashSize * sizeof(uint16_t)));
    m_symBuf = static_cast<uint32_t*>(qv::allocBytes(kSymEnd * sizeof(uint32_t)));
    m_pendingBuf = static_cast<unsigned char*>(qv::allocBytes(kPendingSize));
    if (window == nullptr || m_prev == nullptr || m_head == nullptr || m_symBuf == nullptr ||
        m_pendingBuf == nullptr) {
        qv::freeBytes(window);
        return;
    }
    m_window = window;

    m_ltree.staticLen = m_tables.staticLitLen;
    m_ltree.extraBits = deflate_tables::kExtraLengthBits;
    m_ltree.extraBase = deflate_tables::kLiterals + 1;
    m_ltree.elems = deflate_tables::kLCodes;
    m_ltree.maxLength = deflate_tables::kMaxBits;
    m_dtree.staticLen = m_tables.staticDistLen;
    m_dtree.extraBits = deflate_tables::kExtraDistBits;
    m_dtree.extraBase = 0;
    m_dtree.elems = deflate_tables::kDCodes;
    m_dtree.maxLength = deflate_tables::kMaxBits;
    m_bltree.staticLen = nullptr;
    m_bltree.extraBits = deflate_tables::kExtraBlBits;
    m_bltree.extraBase = 0;
    m_bltree.elems = deflate_tables::kBlCodes;
    m_bltree.maxLength = deflate_tables::kMaxBlBits;
    reset();
}

void DeflateEngine::reset() {
    // The bytes past the input are compared too (and cut off after), so the
    // window starts zeroed for every stream.
    std::memset(m_window, 0, kWindowSize + kWindowSlack);
    std::memset(m_prev, 0, kWSize * sizeof(uint16_t));
    std::memset(m_head, 0, kHashSize * sizeof(uint16_t));
    m_insH = 0;
    m_blockStart = 0;
    m_strStart = 0;
    m_lookahead = 0;
    m_matchStart = 0;
    m_matchLength = kMinMatch - 1;
    m_prevLength = kMinMatch - 1;
    m_prevMatch = 0;
    m_matchAvailable = false;
    m_insert = 0;
    m_pendingOut = 0;
    m_pending = 0;
    m_biBuf = 0;
    m_biValid = 0;
    initBlock();
}

DeflateEngine::~DeflateEngine() {
    qv::freeBytes(m_window);
    qv::freeBytes(m_prev);
    qv::freeBytes(m_head);
    qv::freeBytes(m_symBuf);
    qv::freeBytes(m_pendingBuf);
}

uint32_t DeflateEngine::readInput(unsigned char* to, uint32_t size) {
    Deflater& s = *m_stream;
    uint32_t n = s.availIn < size ? s.availIn : size;
    if (n == 0) return 0;
    std::memcpy(to, s.nextIn, n);
    if (s.computeAdler) s.adler = adler32Update(s.adler, to, n);
    s.nextIn += n;
    s.availIn -= n;
    s.totalIn += n;
    return n;
}

void DeflateEngine::slideHash() {
    for (uint32_t i = 0; i < kHashSize; i++) {
        uint32_t m = m_head[i];
        m_head[i] = static_cast<uint16_t>(m >= kWSize ? m - kWSize : 0);
    }
    for (uint32_t i = 0; i < kWSize; i++) {
        uint32_t m = m_prev[i];
        m_prev[i] = static_cast<uint16_t>(m >= kWSize ? m - kWSize : 0);
    }
}

// Reads input while less than kMinLookahead bytes are ahead, sliding the
// window down by 32 KiB once the current position nears its end.
void DeflateEngine::fillWindow() {
    do {
        uint32_t more = kWindowSize - m_lookahead - m_strStart;
        if (m_strStart >= kWSize + kMaxDist) {
            std::memcpy(m_window, m_window + kWSize, kWSize - more);
            m_matchStart -= kWSize;
            m_strStart -= kWSize;
            m_blockStart -= static_cast<long>(kWSize);
            if (m_insert > m_strStart) m_insert = m_strStart;
            slideHash();
            more += kWSize;
        }
        if (m_stream->availIn == 0) break;
        uint32_t n = readInput(m_window + m_strStart + m_lookahead, more);
        m_lookahead += n;

        if (m_lookahead + m_insert >= kMinMatch) {
            uint32_t str = m_strStart - m_insert;
            m_insH = m_window[str];
            updateHash(m_window[str + 1]);
            while (m_insert != 0) {
                updateHash(m_window[str + kMinMatch - 1]);
                m_prev[str & kWMask] = m_head[m_insH];
                m_head[m_insH] = static_cast<uint16_t>(str);
                str++;
                m_insert--;
                if (m_lookahead + m_insert < kMinMatch) break;
            }
        }
    } while (m_lookahead < kMinLookahead && m_stream->availIn != 0);
}

// Longest match at the current position along the hash chain from
// curMatch, at least longer than the previous match to count. The third
// byte is not compared: equal hashes and equal first two bytes imply it.
uint32_t DeflateEngine::longestMatch(uint32_t curMatch) {
    uint32_t chainLength = m_maxChainLength;
    const unsigned char* scan = m_window + m_strStart;
    uint32_t bestLen = m_prevLength;
    uint32_t niceMatch = m_niceMatch;
    const uint32_t limit = m_strStart > kMaxDist ? m_strStart - kMaxDist : 0;
    const uint16_t* prev = m_prev;
    const uint16_t scanStart = load16(scan);
    uint16_t scanEnd = load16(scan + bestLen - 1);

    if (m_prevLength >= m_goodMatch) chainLength >>= 2;
    if (niceMatch > m_lookahead) niceMatch = m_lookahead;
    do {
        const unsigned char* match = m_window + curMatch;
        if (load16(match + bestLen - 1) != scanEnd || load16(match) != scanStart) continue;
        uint32_t len = 3 + equalRun(scan + 3, match + 3);
        if (len > bestLen) {
            m_matchStart = curMatch;
            bestLen = len;
            if (len >= niceMatch) break;
            scanEnd = load16(scan + bestLen - 1);
        }
    } while ((curMatch = prev[curMatch & kWMask]) > limit && --chainLength != 0);
    return bestLen <= m_lookahead ? bestLen : m_lookahead;
}

bool DeflateEngine::flushBlock(bool last) {
    const unsigned char* stored =
        m_blockStart >= 0 ? m_window + static_cast<uint32_t>(m_blockStart) : nullptr;
    flushBlockData(stored, static_cast<uint32_t>(static_cast<long>(m_strStart) - m_blockStart),
                   last);
    m_blockStart = static_cast<long>(m_strStart);
    flushPending();
    return m_stream->availOut != 0;
}

void DeflateEngine::flushPending() {
    flushBits();
    Deflater& s = *m_stream;
    uint32_t len = m_pending < s.availOut ? m_pending : s.availOut;
    if (len == 0) return;
    std::memcpy(s.nextOut, m_pendingBuf + m_pendingOut, len);
    s.nextOut += len;
    m_pendingOut += len;
    s.totalOut += len;
    s.availOut -= len;
    m_pending -= len;
    if (m_pending == 0) m_pendingOut = 0;
}

DeflateEngine::BlockState DeflateEngine::compress(bool finish) {
    if (m_level == 0) return compressStored(finish);
    if (m_level <= 3) return compressFast(finish);
    return compressSlow(finish);
}

// Level 0: a stored block whenever kMaxDist bytes have gathered, and the
// rest as the final block.
DeflateEngine::BlockState DeflateEngine::compressStored(bool finish) {
    for (;;) {
        if (m_strStart == kMaxDist) {
            storedBlock(m_window, m_strStart, false);
            m_strStart = 0;
            flushPending();
            if (m_stream->availOut == 0) return NeedMore;
            continue;
        }
        if (m_stream->availIn == 0) break;
        m_strStart += readInput(m_window + m_strStart, kMaxDist - m_strStart);
    }
    if (!finish) return NeedMore;
    storedBlock(m_window, m_strStart, true);
    m_strStart = 0;
    flushPending();
    return m_stream->availOut == 0 ? FinishStarted : FinishDone;
}

// Levels 1-3: take the longest match at each position; insert the strings
// of short matches into the hash, skip those of long ones.
DeflateEngine::BlockState DeflateEngine::compressFast(bool finish) {
    for (;;) {
        if (m_lookahead < kMinLookahead) {
            fillWindow();
            if (m_lookahead < kMinLookahead && !finish) return NeedMore;
            if (m_lookahead == 0) break;
        }
        uint32_t hashHead = 0;
        if (m_lookahead >= kMinMatch) hashHead = insertString(m_strStart);
        if (hashHead != 0 && m_strStart - hashHead <= kMaxDist)
            m_matchLength = longestMatch(hashHead);

        bool bflush;
        if (m_matchLength >= kMinMatch) {
            bflush = tallyMatch(m_strStart - m_matchStart, m_matchLength - kMinMatch);
            m_lookahead -= m_matchLength;
            if (m_matchLength <= m_maxLazyMatch && m_lookahead >= kMinMatch) {
                m_matchLength--;
                do {
                    m_strStart++;
                    insertString(m_strStart);
                } while (--m_matchLength != 0);
                m_strStart++;
            } else {
                m_strStart += m_matchLength;
                m_matchLength = 0;
                m_insH = m_window[m_strStart];
                updateHash(m_window[m_strStart + 1]);
            }
        } else {
            bflush = tallyLiteral(m_window[m_strStart]);
            m_lookahead--;
            m_strStart++;
        }
        if (bflush && !flushBlock(false)) return NeedMore;
    }
    m_insert = m_strStart < kMinMatch - 1 ? m_strStart : kMinMatch - 1;
    if (finish) return flushBlock(true) ? FinishDone : FinishStarted;
    if (m_symNext != 0 && !flushBlock(false)) return NeedMore;
    return BlockDone;
}

// Levels 4-9: defer each match by one position and keep it only when the
// next position does not start a longer one.
DeflateEngine::BlockState DeflateEngine::compressSlow(bool finish) {
    for (;;) {
        if (m_lookahead < kMinLookahead) {
            fillWindow();
            if (m_lookahead < kMinLookahead && !finish) return NeedMore;
            if (m_lookahead == 0) break;
        }
        uint32_t hashHead = 0;
        if (m_lookahead >= kMinMatch) hashHead = insertString(m_strStart);

        m_prevLength = m_matchLength;
        m_prevMatch = m_matchStart;
        m_matchLength = kMinMatch - 1;
        if (hashHead != 0 && m_prevLength < m_maxLazyMatch && m_strStart - hashHead <= kMaxDist) {
            m_matchLength = longestMatch(hashHead);
            if (m_matchLength == kMinMatch && m_strStart - m_matchStart > kTooFar)
                m_matchLength = kMinMatch - 1;
        }

        if (m_prevLength >= kMinMatch && m_matchLength <= m_prevLength) {
            uint32_t maxInsert = m_strStart + m_lookahead - kMinMatch;
            bool bflush = tallyMatch(m_strStart - 1 - m_prevMatch, m_prevLength - kMinMatch);
            m_lookahead -= m_prevLength - 1;
            m_prevLength -= 2;
            do {
                if (++m_strStart <= maxInsert) insertString(m_strStart);
            } while (--m_prevLength != 0);
            m_matchAvailable = false;
            m_matchLength = kMinMatch - 1;
            m_strStart++;
            if (bflush && !flushBlock(false)) return NeedMore;
        } else if (m_matchAvailable) {
            bool bflush = tallyLiteral(m_window[m_strStart - 1]);
            if (bflush) flushBlock(false);
            m_strStart++;
            m_lookahead--;
            if (m_stream->availOut == 0) return NeedMore;
        } else {
            m_matchAvailable = true;
            m_strStart++;
            m_lookahead--;
        }
    }
    if (m_matchAvailable) {
        tallyLiteral(m_window[m_strStart - 1]);
        m_matchAvailable = false;
    }
    m_insert = m_strStart < kMinMatch - 1 ? m_strStart : kMinMatch - 1;
    if (finish) return flushBlock(true) ? FinishDone : FinishStarted;
    if (m_symNext != 0 && !flushBlock(false)) return NeedMore;
    return BlockDone;
}
