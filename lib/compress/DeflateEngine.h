#pragma once
#include <cstdint>

#include "compress/DeflateTables.h"

class Deflater;

// The deflate engine: hash chains over a 32 KiB sliding window, greedy or
// lazy matching chosen by level, and blocks coded stored, with the fixed
// codes or with codes built for the block, whichever is smallest. Window 15
// bits, hash 15 bits, 16384-entry symbol buffer, default strategy; its
// output is the same raw deflate stream that zlib makes with those settings.
class DeflateEngine {
public:
    // Outcome of one compressor run.
    enum BlockState { NeedMore, BlockDone, FinishStarted, FinishDone };

    DeflateEngine(Deflater* stream, int level);
    ~DeflateEngine();
    DeflateEngine(const DeflateEngine&) = delete;
    DeflateEngine& operator=(const DeflateEngine&) = delete;

    // False when a buffer could not be allocated at construction.
    bool allocated() const { return m_window != nullptr; }
    // Chooses the compressor; the match limits stay those of construction.
    void setCompressorLevel(int level) { m_level = level; }
    // Back to the state of construction, buffers kept: the next stream's
    // output is the same as from a new engine, whatever came before.
    void reset();

    // Runs the level's compressor; finish asks for the final block.
    BlockState compress(bool finish);

    uint32_t pendingCount() const { return m_pending; }
    uint32_t lookahead() const { return m_lookahead; }
    // Moves pending bytes into the stream's output window.
    void flushPending();

private:
    static constexpr uint32_t kWSize = 32768;
    static constexpr uint32_t kWMask = kWSize - 1;
    static constexpr uint32_t kWindowSize = 2 * kWSize;
    static constexpr uint32_t kHashSize = 32768;
    static constexpr uint32_t kHashMask = kHashSize - 1;
    static constexpr uint32_t kHashShift = 5;
    static constexpr uint32_t kMinMatch = 3;
    static constexpr uint32_t kMaxMatch = 258;
    static constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
    static constexpr uint32_t kMaxDist = kWSize - kMinLookahead;
    static constexpr uint32_t kTooFar = 4096;
    static constexpr uint32_t kLitBufSize = 16384;
    static constexpr uint32_t kSymEnd = kLitBufSize - 1;  // symbols per block
    static constexpr int kHeapSize = 2 * deflate_tables::kLCodes + 1;

    // One Huffman tree: leaves first, then the inner nodes of the build.
    struct Tree {
        uint16_t freq[kHeapSize];
        uint16_t len[kHeapSize];
        uint16_t dad[kHeapSize];
        uint16_t code[kHeapSize];
        int maxCode;
        const uint8_t* staticLen;  // null for the bit-length tree
        const uint8_t* extraBits;
        int extraBase;
        int elems;
        int maxLength;
    };

    // Matching (DeflateEngine.cpp).
    void fillWindow();
    uint32_t readInput(unsigned char* to, uint32_t size);
    void slideHash();
    uint32_t longestMatch(uint32_t curMatch);
    BlockState compressStored(bool finish);
    BlockState compressFast(bool finish);
    BlockState compressSlow(bool finish);
    // Emits the block from m_blockStart to m_strStart; false when the
    // output window is then full.
    bool flushBlock(bool last);
    void updateHash(uint32_t c) { m_insH = ((m_insH << kHashShift) ^ c) & kHashMask; }
    uint32_t insertString(uint32_t str) {
        updateHash(m_window[str + (kMinMatch - 1)]);
        uint32_t head = m_head[m_insH];
        m_prev[str & kWMask] = static_cast<uint16_t>(head);
        m_head[m_insH] = static_cast<uint16_t>(str);
        return head;
    }

    // Block coding (DeflateEngineTrees.cpp).
    void initBlock();
    // A symbol is the distance (0 for a literal) and, above it, the literal
    // or the match length minus 3.
    bool tallyLiteral(unsigned c) {
        m_symBuf[m_symNext++] = c << 16;
        m_ltree.freq[c]++;
        return m_symNext == kSymEnd;
    }
    bool tallyMatch(unsigned dist, unsigned lc) {
        m_symBuf[m_symNext++] = (lc << 16) | dist;
        dist--;
        m_ltree.freq[m_tables.lengthCode[lc] + deflate_tables::kLiterals + 1]++;
        m_dtree.freq[deflate_tables::distCodeOf(m_tables, dist)]++;
        return m_symNext == kSymEnd;
    }
    void flushBlockData(const unsigned char* stored, uint32_t storedLen, bool last);
    void storedBlock(const unsigned char* data, uint32_t length, bool last);
    void buildTree(Tree& tree);
    void pqDownHeap(const Tree& tree, int k);
    void genBitLen(Tree& tree);
    void genCodes(Tree& tree);
    void scanTree(Tree& tree, int maxCode);
    void sendTree(const Tree& tree, int maxCode);
    int buildBlTree();
    void sendAllTrees(int lcodes, int dcodes, int blcodes);
    void compressBlock(const uint16_t* lcode, const uint8_t* llen, const uint16_t* dcode,
                       const uint8_t* dlen);
    void sendBits(uint32_t value, int length) {
        m_biBuf |= static_cast<uint64_t>(value) << m_biValid;
        m_biValid += length;
        if (m_biValid >= 32) {
            uint32_t w = static_cast<uint32_t>(m_biBuf);
            unsigned char* p = m_pendingBuf + m_pending;
            p[0] = static_cast<unsigned char>(w);
            p[1] = static_cast<unsigned char>(w >> 8);
            p[2] = static_cast<unsigned char>(w >> 16);
            p[3] = static_cast<unsigned char>(w >> 24);
            m_pending += 4;
            m_biBuf >>= 32;
            m_biValid -= 32;
        }
    }
    void putByte(unsigned c) { m_pendingBuf[m_pending++] = static_cast<unsigned char>(c); }
    void flushBits();   // whole bytes of the bit buffer into pending
    void windupBits();  // everything, padded to a byte

    Deflater* m_stream;
    const deflate_tables::Tables& m_tables;
    int m_level;
    uint32_t m_maxLazyMatch = 0;
    uint32_t m_goodMatch = 0;
    uint32_t m_niceMatch = 0;
    uint32_t m_maxChainLength = 0;

    unsigned char* m_window = nullptr;  // kWindowSize bytes plus read slack
    uint16_t* m_prev = nullptr;
    uint16_t* m_head = nullptr;
    uint32_t m_insH = 0;
    long m_blockStart = 0;
    uint32_t m_strStart = 0;
    uint32_t m_lookahead = 0;
    uint32_t m_matchStart = 0;
    uint32_t m_matchLength = kMinMatch - 1;
    uint32_t m_prevLength = kMinMatch - 1;
    uint32_t m_prevMatch = 0;
    bool m_matchAvailable = false;
    uint32_t m_insert = 0;

    uint32_t* m_symBuf = nullptr;
    uint32_t m_symNext = 0;
    unsigned char* m_pendingBuf = nullptr;
    uint32_t m_pendingOut = 0;
    uint32_t m_pending = 0;
    uint64_t m_biBuf = 0;
    int m_biValid = 0;

    Tree m_ltree;
    Tree m_dtree;
    Tree m_bltree;
    int m_heap[kHeapSize];
    int m_heapLen = 0;
    int m_heapMax = 0;
    uint8_t m_depth[kHeapSize];
    uint16_t m_blCount[deflate_tables::kMaxBits + 1];
    uint64_t m_optLen = 0;
    uint64_t m_staticLen = 0;
};
