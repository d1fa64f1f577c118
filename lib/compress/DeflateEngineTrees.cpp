// Block-coding half of the deflate engine: symbol counts, Huffman trees
// limited to 15 (7 for the bit-length code) bits, and the choice between a
// stored, a fixed-code and a dynamic-code block.
#include <cstring>

#include "compress/DeflateEngine.h"
#include "compress/ReverseBits.h"

using namespace deflate_tables;

namespace {
const int kSmallest = 1;  // heap index of the least frequent node

// Code-length runs starting after curLen (-1: none yet): the longest run one
// repeat code covers (maxCount), and the shortest worth one (minCount).
// Zeros repeat up to 138 times; other lengths are sent once, then repeated
// up to 6 times.
inline void runLimits(int curLen, int nextLen, int& maxCount, int& minCount) {
    if (nextLen == 0)
        maxCount = 138, minCount = 3;
    else if (curLen == nextLen)
        maxCount = 6, minCount = 3;
    else
        maxCount = 7, minCount = 4;
}
}  // namespace

// Counts restart for every block. The end-of-block symbol starts at 1 because each block ends with
// exactly one. Only the leaf slots are cleared: buildTree writes the inner-node frequencies before
// it reads them.
void DeflateEngine::initBlock() {
    std::memset(m_ltree.freq, 0, sizeof(uint16_t) * kLCodes);
    std::memset(m_dtree.freq, 0, sizeof(uint16_t) * kDCodes);
    std::memset(m_bltree.freq, 0, sizeof(uint16_t) * kBlCodes);
    m_ltree.freq[kEndBlock] = 1;
    m_optLen = 0;
    m_staticLen = 0;
    m_symNext = 0;
}

// Leaves 0 to 7 bits in the buffer. Unlike windupBits, it does not pad a partial byte.
void DeflateEngine::flushBits() {
    while (m_biValid >= 8) {
        putByte(static_cast<unsigned>(m_biBuf));
        m_biBuf >>= 8;
        m_biValid -= 8;
    }
}

// The last pass can drive m_biValid negative. For example, 3 bits left writes one byte and leaves
// -5, so both fields are zeroed afterwards.
void DeflateEngine::windupBits() {
    while (m_biValid > 0) {
        putByte(static_cast<unsigned>(m_biBuf));
        m_biBuf >>= 8;
        m_biValid -= 8;
    }
    m_biBuf = 0;
    m_biValid = 0;
}

// The 3 header bits carry the final flag and block type 00. Padding to a byte boundary follows,
// then the low 16 bits of the length and their one's complement, little-endian, then the raw
// bytes.
void DeflateEngine::storedBlock(const unsigned char* data, uint32_t length, bool last) {
    sendBits(last ? 1 : 0, 3);
    windupBits();
    putByte(length & 0xFF);
    putByte((length >> 8) & 0xFF);
    putByte(~length & 0xFF);
    putByte((~length >> 8) & 0xFF);
    if (length != 0) std::memcpy(m_pendingBuf + m_pending, data, length);
    m_pending += length;
}

// Node n sorts before node m: lower frequency, then lower depth.
#define SMALLER(tree, n, m)             \
    ((tree).freq[n] < (tree).freq[m] || \
     ((tree).freq[n] == (tree).freq[m] && m_depth[n] <= m_depth[m]))

// Sifts the node at k down until neither child sorts before it. In the heap, the children of k are
// at 2k and 2k+1, and slot 1 holds the least frequent node. Equal frequencies fall back to depth,
// so shallower subtrees are taken first.
void DeflateEngine::pqDownHeap(const Tree& tree, int k) {
    int v = m_heap[k];
    int j = k << 1;
    while (j <= m_heapLen) {
        if (j < m_heapLen && SMALLER(tree, m_heap[j + 1], m_heap[j])) j++;
        if (SMALLER(tree, v, m_heap[j])) break;
        m_heap[k] = m_heap[j];
        k = j;
        j <<= 1;
    }
    m_heap[k] = v;
}

// Code lengths from the built tree, with lengths above the tree's limit
// moved down and others moved up to keep the code complete. Adds the
// block's coded size with these codes (and with the fixed codes) to the
// running totals.
void DeflateEngine::genBitLen(Tree& tree) {
    const int maxCode = tree.maxCode;
    int overflow = 0;
    for (int bits = 0; bits <= kMaxBits; bits++) m_blCount[bits] = 0;

    // Nodes from m_heapMax up were stored root first, each parent below its children. Walking h
    // upward therefore sets a parent's length before its children read it through dad.
    tree.len[m_heap[m_heapMax]] = 0;  // root
    int h;
    for (h = m_heapMax + 1; h < kHeapSize; h++) {
        int n = m_heap[h];
        int bits = tree.len[tree.dad[n]] + 1;
        if (bits > tree.maxLength) {
            bits = tree.maxLength;
            overflow++;
        }
        tree.len[n] = static_cast<uint16_t>(bits);
        // Inner nodes are numbered from elems up, above every leaf, so they pass lengths on but
        // are not counted as codes.
        if (n > maxCode) continue;  // inner node
        m_blCount[bits]++;
        int xbits = n >= tree.extraBase ? tree.extraBits[n - tree.extraBase] : 0;
        uint64_t f = tree.freq[n];
        // Cost in bits is frequency times (code length + extra bits). Only symbols at or above
        // extraBase carry extra bits.
        m_optLen += f * static_cast<unsigned>(bits + xbits);
        if (tree.staticLen != nullptr)
            m_staticLen += f * static_cast<unsigned>(tree.staticLen[n] + xbits);
    }
    if (overflow == 0) return;

    // Each pass takes a leaf from the deepest level below the limit, moves it down one level, and
    // pairs it with a leaf taken from the limit level. The passes run until the clamped leaves are
    // absorbed and the counts again describe a complete code.
    do {
        int bits = tree.maxLength - 1;
        while (m_blCount[bits] == 0) bits--;
        m_blCount[bits]--;
        m_blCount[bits + 1] += 2;
        m_blCount[tree.maxLength]--;
        overflow -= 2;
    } while (overflow > 0);

    // Lengths are reassigned from the corrected counts. Walking h down from the end of the heap
    // region meets the least frequent leaves first, so they keep the longest lengths, and m_optLen
    // follows each change.
    for (int bits = tree.maxLength; bits != 0; bits--) {
        int n = m_blCount[bits];
        while (n != 0) {
            int m = m_heap[--h];
            if (m > maxCode) continue;
            if (tree.len[m] != static_cast<unsigned>(bits)) {
                m_optLen += (static_cast<uint64_t>(bits) - tree.len[m]) * tree.freq[m];
                tree.len[m] = static_cast<uint16_t>(bits);
            }
            n--;
        }
    }
}

// Canonical codes: nextCode[bits] is the first code of each length, derived from the counts of
// shorter lengths. Lengths B:1, A:2, C:3, D:3 give B=0, A=10, C=110, D=111. Each code is reversed
// because sendBits packs bits from the low end, while a decoder reads a Huffman code from its top
// bit.
void DeflateEngine::genCodes(Tree& tree) {
    unsigned nextCode[kMaxBits + 1];
    unsigned code = 0;
    for (int bits = 1; bits <= kMaxBits; bits++) {
        code = (code + m_blCount[bits - 1]) << 1;
        nextCode[bits] = code;
    }
    for (int n = 0; n <= tree.maxCode; n++) {
        int len = tree.len[n];
        if (len == 0) continue;
        tree.code[n] = static_cast<uint16_t>(bit_order::reverseBits(nextCode[len]++, len));
    }
}

// Builds the tree in this sequence: heapify the used symbols, merge the two least frequent into a
// new node until one node remains, then take lengths and codes. Merged nodes are stacked downward
// from the top of m_heap.
void DeflateEngine::buildTree(Tree& tree) {
    const int elems = tree.elems;
    int maxCode = -1;
    m_heapLen = 0;
    m_heapMax = kHeapSize;
    for (int n = 0; n < elems; n++) {
        if (tree.freq[n] != 0) {
            m_heap[++m_heapLen] = maxCode = n;
            m_depth[n] = 0;
        } else {
            tree.len[n] = 0;
        }
    }
    // At least two codes of non-zero frequency, so that every code has a bit.
    while (m_heapLen < 2) {
        // With no used symbols this adds symbols 0 and 1. With one used symbol it adds 0, or 1 or
        // 2 if that symbol is below 2. Both leaves then get length 1, so the placeholder's cost of
        // 1 bit, added later by genBitLen, is taken off here in advance.
        int node = m_heap[++m_heapLen] = maxCode < 2 ? ++maxCode : 0;
        tree.freq[node] = 1;
        m_depth[node] = 0;
        m_optLen--;
        if (tree.staticLen != nullptr) m_staticLen -= tree.staticLen[node];
    }
    tree.maxCode = maxCode;

    for (int n = m_heapLen / 2; n >= 1; n--) pqDownHeap(tree, n);

    int node = elems;
    do {
        // Pop the least frequent node n, then read the next, m, at the root. The root slot is then
        // reused for their parent, which saves a second pop.
        int n = m_heap[kSmallest];
        m_heap[kSmallest] = m_heap[m_heapLen--];
        pqDownHeap(tree, kSmallest);
        int m = m_heap[kSmallest];
        m_heap[--m_heapMax] = n;
        m_heap[--m_heapMax] = m;
        tree.freq[node] = static_cast<uint16_t>(tree.freq[n] + tree.freq[m]);
        m_depth[node] =
            static_cast<uint8_t>((m_depth[n] >= m_depth[m] ? m_depth[n] : m_depth[m]) + 1);
        tree.dad[n] = tree.dad[m] = static_cast<uint16_t>(node);
        m_heap[kSmallest] = node++;
        pqDownHeap(tree, kSmallest);
    } while (m_heapLen >= 2);
    // The root goes last, at the lowest index, where genBitLen starts.
    m_heap[--m_heapMax] = m_heap[kSmallest];

    genBitLen(tree);
    genCodes(tree);
}

// Counts the bit-length code symbols needed to send tree's code lengths.
void DeflateEngine::scanTree(Tree& tree, int maxCode) {
    int prevLen = -1;
    int nextLen = tree.len[0];
    int count = 0;
    int maxCount, minCount;
    runLimits(-1, nextLen, maxCount, minCount);
    // The guard differs from any real length, so the last run always ends at maxCode. sendTree
    // reads this same slot and depends on scanTree having run first.
    tree.len[maxCode + 1] = 0xFFFF;  // guard
    for (int n = 0; n <= maxCode; n++) {
        int curLen = nextLen;
        nextLen = tree.len[n + 1];
        if (++count < maxCount && curLen == nextLen) continue;
        // Runs too short for a repeat code are counted as that many plain lengths.
        if (count < minCount) {
            m_bltree.freq[curLen] = static_cast<uint16_t>(m_bltree.freq[curLen] + count);
        } else if (curLen != 0) {
            if (curLen != prevLen) m_bltree.freq[curLen]++;
            m_bltree.freq[kRep3_6]++;
        } else if (count <= 10) {
            m_bltree.freq[kRepz3_10]++;
        } else {
            m_bltree.freq[kRepz11_138]++;
        }
        count = 0;
        prevLen = curLen;
        runLimits(curLen, nextLen, maxCount, minCount);
    }
}

// Walks the lengths exactly as scanTree does, so every symbol sent was counted when m_bltree was
// built. For example, a run of 11 zeros sends the 11-to-138 zero code with 0 in 7 bits.
void DeflateEngine::sendTree(const Tree& tree, int maxCode) {
    int prevLen = -1;
    int nextLen = tree.len[0];
    int count = 0;
    int maxCount, minCount;
    runLimits(-1, nextLen, maxCount, minCount);
    for (int n = 0; n <= maxCode; n++) {
        int curLen = nextLen;
        nextLen = tree.len[n + 1];
        if (++count < maxCount && curLen == nextLen) continue;
        if (count < minCount) {
            do sendBits(m_bltree.code[curLen], m_bltree.len[curLen]);
            while (--count != 0);
        } else if (curLen != 0) {
            if (curLen != prevLen) {
                sendBits(m_bltree.code[curLen], m_bltree.len[curLen]);
                count--;
            }
            sendBits(m_bltree.code[kRep3_6], m_bltree.len[kRep3_6]);
            sendBits(static_cast<uint32_t>(count - 3), 2);
        } else if (count <= 10) {
            sendBits(m_bltree.code[kRepz3_10], m_bltree.len[kRepz3_10]);
            sendBits(static_cast<uint32_t>(count - 3), 3);
        } else {
            sendBits(m_bltree.code[kRepz11_138], m_bltree.len[kRepz11_138]);
            sendBits(static_cast<uint32_t>(count - 11), 7);
        }
        count = 0;
        prevLen = curLen;
        runLimits(curLen, nextLen, maxCount, minCount);
    }
}

// Builds the bit-length tree; returns the index in kBlOrder of the last
// bit-length code to send.
int DeflateEngine::buildBlTree() {
    // The bit-length code's counts come from both trees' lengths, so m_ltree and m_dtree must be
    // built before this call.
    scanTree(m_ltree, m_ltree.maxCode);
    scanTree(m_dtree, m_dtree.maxCode);
    buildTree(m_bltree);
    int maxBlIndex;
    // Codes are dropped from the end of kBlOrder while their length is 0. The loop stops at index
    // 3, so at least 4 are always sent.
    for (maxBlIndex = kBlCodes - 1; maxBlIndex >= 3; maxBlIndex--) {
        if (m_bltree.len[kBlOrder[maxBlIndex]] != 0) break;
    }
    // genBitLen already counted the coded lengths. This adds 3 bits per sent bit-length code
    // length and the 5-, 5- and 4-bit count fields.
    m_optLen += 3 * (static_cast<uint64_t>(maxBlIndex) + 1) + 5 + 5 + 4;
    return maxBlIndex;
}

void DeflateEngine::sendAllTrees(int lcodes, int dcodes, int blcodes) {
    sendBits(static_cast<uint32_t>(lcodes - 257), 5);
    sendBits(static_cast<uint32_t>(dcodes - 1), 5);
    sendBits(static_cast<uint32_t>(blcodes - 4), 4);
    for (int rank = 0; rank < blcodes; rank++) sendBits(m_bltree.len[kBlOrder[rank]], 3);
    sendTree(m_ltree, lcodes - 1);
    sendTree(m_dtree, dcodes - 1);
}

// Each symbol unpacks into distance and literal-or-length. A length code and its extra bits go out
// in one sendBits call, with the extra bits placed above the n code bits, and the same holds for
// distances.
void DeflateEngine::compressBlock(const uint16_t* lcode, const uint8_t* llen, const uint16_t* dcode,
                                  const uint8_t* dlen) {
    const Tables& t = m_tables;
    for (uint32_t sx = 0; sx < m_symNext; sx++) {
        unsigned dist = m_symBuf[sx] & 0xFFFF;
        unsigned lc = m_symBuf[sx] >> 16;
        if (dist == 0) {
            sendBits(lcode[lc], llen[lc]);
            continue;
        }
        unsigned code = t.lengthCode[lc];
        unsigned sym = code + kLiterals + 1;
        int n = llen[sym];
        sendBits(lcode[sym] | ((lc - t.baseLength[code]) << n), n + kExtraLengthBits[code]);
        dist--;
        code = distCodeOf(t, dist);
        n = dlen[code];
        sendBits(dcode[code] | ((dist - t.baseDist[code]) << n), n + kExtraDistBits[code]);
    }
    sendBits(lcode[kEndBlock], llen[kEndBlock]);
}

void DeflateEngine::flushBlockData(const unsigned char* stored, uint32_t storedLen, bool last) {
    buildTree(m_ltree);
    buildTree(m_dtree);
    int maxBlIndex = buildBlTree();
    // Both estimates add the 3 header bits and round up to bytes; 1000 bits becomes 126 bytes. On
    // a tie, the fixed codes win over the block's own codes.
    uint64_t optLenb = (m_optLen + 3 + 7) >> 3;
    uint64_t staticLenb = (m_staticLen + 3 + 7) >> 3;
    if (staticLenb <= optLenb) optLenb = staticLenb;

    // A stored block needs the raw bytes and is chosen when they plus the 4 length bytes fit in
    // the best coded size.
    if (static_cast<uint64_t>(storedLen) + 4 <= optLenb && stored != nullptr) {
        storedBlock(stored, storedLen, last);
    } else if (staticLenb == optLenb) {
        sendBits(2 + (last ? 1 : 0), 3);
        compressBlock(m_tables.staticLitCode, m_tables.staticLitLen, m_tables.staticDistCode,
                      m_tables.staticDistLen);
    } else {
        sendBits(4 + (last ? 1 : 0), 3);
        sendAllTrees(m_ltree.maxCode + 1, m_dtree.maxCode + 1, maxBlIndex + 1);
        uint8_t llen[kLCodes];
        uint8_t dlen[kDCodes];
        for (int i = 0; i < kLCodes; i++) llen[i] = static_cast<uint8_t>(m_ltree.len[i]);
        for (int i = 0; i < kDCodes; i++) dlen[i] = static_cast<uint8_t>(m_dtree.len[i]);
        compressBlock(m_ltree.code, llen, m_dtree.code, dlen);
    }
    initBlock();
    // Only the last block pads its final partial byte.
    if (last) windupBits();
}
