// The inflater on streams made by zlib (every level and strategy), by gzip
// and by our deflater, through both entry points, and on damaged streams.
#include <gtest/gtest.h>

#include <cstdio>

#include "AllocFailure.h"
#include "CompressCorpus.h"
#include "DeflateBitWriter.h"
#include "InflateTestIo.h"
#include "OurDeflate.h"
#include "ZlibPeer.h"
#include "compress/Inflater.h"
#include "log/LogBase.h"
#ifndef _WIN32
#include <zlib.h>
#endif

using compress_corpus::Bytes;

namespace {

// The outcome of one decode as either entry point reports it; only inflateC fills code and
// overrun, and writes counts the sink's write calls.
struct Decoded {
    Bytes bytes;
    InflateFault fault;
    int code;
    uint32_t overrun;
    bool ok;
    int writes;
};

// The in-memory entry point, with 4 readable bytes after the data.
Decoded inflateB(const Bytes& stream) {
    // The stream is copied with four zero bytes after it, but only its own size is passed on, so
    // the decoder may read past the end without those bytes becoming stream data.
    Bytes padded = stream;
    padded.resize(stream.size() + 4, 0);
    Inflater inf;
    CollectingSink sink;
    inf.setSink(&sink);
    LogNull log;
    inf.inflateWhole(padded.data(), static_cast<uint32_t>(stream.size()), &log, false);
    // The in-memory path gives no result code or overrun, so both are 0, and success means the
    // fault stayed None.
    return {sink.bytes, inf.fault(), 0, 0, inf.fault() == InflateFault::None, sink.writes};
}

// The same decode through a MemorySource; a caller's sink lets a test set its space or abort limit
// and see what it got, otherwise a local sink is used.
Decoded inflateC(const Bytes& stream, CollectingSink* sinkIn = nullptr) {
    Inflater inf;
    CollectingSink local;
    CollectingSink& sink = sinkIn != nullptr ? *sinkIn : local;
    inf.setSink(&sink);
    MemorySource source(stream);
    LogNull log;
    uint32_t overrun = 0;
    // overrun receives how many source bytes lie past the decoder's final read position.
    bool ok = inf.inflateFromSource(&source, &log, false, &overrun);
    return {sink.bytes, inf.fault(), inf.resultCode(), overrun, ok, sink.writes};
}

// Fails the test unless both entry points give the expected bytes, the source path returns
// kResultSuccess, and its leftover count fits the 16-bit reading rule.
void expectBothDecode(const Bytes& stream, const Bytes& expected, const std::string& what) {
    Decoded b = inflateB(stream);
    EXPECT_TRUE(b.ok) << what << ": " << Inflater::faultText(b.fault);
    EXPECT_TRUE(b.bytes == expected) << what << " (in memory)";
    Decoded c = inflateC(stream);
    EXPECT_TRUE(c.ok) << what << ": code " << c.code;
    EXPECT_EQ(c.code, Inflater::kResultSuccess) << what;
    EXPECT_TRUE(c.bytes == expected) << what << " (from a source)";
    // The read position is the 16-bit unit holding the last bit.
    EXPECT_LE(c.overrun, 2u) << what;
    // With overrun at most 2 and the consumed part even, a 101-byte stream can only end with
    // overrun 1, and a 100-byte one with 0 or 2.
    EXPECT_EQ((stream.size() - c.overrun) % 2, 0u) << what;
}

// Levels 0 to 9 of our deflater on every corpus item, so its stored, fixed and dynamic blocks are
// all decoded.
TEST(InflateValidStreams, OurDeflaterAtEveryLevel) {
    for (const auto& item : compress_corpus::items())
        for (int level = 0; level <= 9; level++)
            expectBothDecode(deflateOurs(item.data, level), item.data,
                             item.name + " level " + std::to_string(level));
}

#ifndef _WIN32

TEST(InflateValidStreams, ZlibEveryLevelAndStrategy) {
    // Z_HUFFMAN_ONLY, Z_RLE and Z_FIXED give streams with no matches, only distance-1 matches and
    // only fixed blocks, shapes our deflater may not produce.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& item : compress_corpus::items())
        for (int level = 0; level <= 9; level++)
            for (int strategy : strategies)
                expectBothDecode(zlibRawDeflate(item.data, level, strategy), item.data,
                                 item.name + " level " + std::to_string(level) + " strategy " +
                                     std::to_string(strategy));
}

// gzip's deflate body, after its header (RFC 1952) and before its trailer.
Bytes gzipBody(const std::string& path) {
    // The path is wrapped in single quotes for the shell, and gzip's whole output is read back
    // through the pipe.
    std::string cmd = "gzip -9 -c '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    Bytes gz;
    unsigned char buf[65536];
    size_t n;
    while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0)
        gz.insert(gz.end(), buf, buf + n);
    if (p != nullptr) pclose(p);
    // A 10-byte header plus the 8-byte trailer is the least a gzip file holds; shorter output,
    // including none when popen failed, gives an empty body that GzipBodies asserts against.
    if (gz.size() < 18) return {};
    size_t pos = 10;
    // The header's flag byte; each set bit adds an optional field to skip before the deflate data.
    const unsigned flags = gz[3];
    // FEXTRA: a two-byte little-endian length, then that many bytes.
    if (flags & 4) pos += 2 + (gz[pos] | (gz[pos + 1] << 8));
    // FNAME: a zero-terminated file name, which gzip stores when it compresses a named file.
    if (flags & 8)
        while (gz[pos++] != 0) {
        }
    // FCOMMENT: another zero-terminated string.
    if (flags & 16)
        while (gz[pos++] != 0) {
        }
    // FHCRC: a two-byte header checksum.
    if (flags & 2) pos += 2;
    // The last eight bytes are the CRC-32 and the input size, not deflate data.
    return Bytes(gz.begin() + static_cast<long>(pos), gz.end() - 8);
}

TEST(InflateValidStreams, GzipBodies) {
    for (const char* path :
         {"/usr/share/common-licenses/GPL-3", "/usr/bin/gzip", "/usr/include/zlib.h"}) {
        Bytes body = gzipBody(path);
        // An empty body means gzip or the file is missing, and the comparison would prove nothing.
        ASSERT_FALSE(body.empty()) << path;
        Bytes expected = compress_corpus::readFile(path, SIZE_MAX);
        expectBothDecode(body, expected, path);
    }
}

TEST(InflateFromSource, LargeStreamCrossesRefillsIntact) {
    // About 13 MB of stream: several 4,000,000-byte refills, each landing
    // in the middle of a block.
    Bytes data = compress_corpus::randomBytes(9000000, 21);
    Bytes text = compress_corpus::wordText(20000000, 4);
    data.insert(data.end(), text.begin(), text.end());
    Bytes stream = zlibRawDeflate(data, 1, Z_DEFAULT_STRATEGY);
    // At 4,000,000 bytes a refill, a stream over 12,000,000 bytes needs at least four reads.
    ASSERT_GT(stream.size(), 12000000u);
    Decoded c = inflateC(stream);
    EXPECT_TRUE(c.ok) << c.code;
    EXPECT_TRUE(c.bytes == data);
}
#endif

// A dynamic block header up to its code-length code, which gives symbols
// 2 and 18 one bit each (65 bits).
BitWriter codeLengthCodeAB() {
    BitWriter w;
    // Final bit, type 2 (dynamic), HLIT 0 for 257 literal/length lengths, HDIST 10 for 11 distance
    // lengths, HCLEN 12 for 16 code-length lengths: 17 bits, and the sixteen 3-bit lengths below
    // make 65.
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(10, 5).bits(16 - 4, 4);
    // Code-length code lengths in their order; 18 is third, 2 is 16th.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Only symbols 2 and 18 get length 1, all others 0, so the code-length code is complete with
    // two one-bit codes.
    for (int i = 0; i < 16; i++) w.bits(order[i] == 18 || order[i] == 2 ? 1 : 0, 3);
    return w;
}

// That header on; lit: literal 'a' and end of block two bits each
// (incomplete).
BitWriter dynamicHeaderAB(uint32_t lastRunExtra) {
    // The lengths cover 257 literal/length symbols then 11 distance symbols, 268 in all; symbol 18
    // repeats zero 11 plus its 7 extra bits times.
    BitWriter w = codeLengthCodeAB();
    // Canonical: symbol 2 -> 0, symbol 18 -> 1.
    w.code(1, 1).bits(97 - 11, 7).code(0, 1);                    // 0..96 zero, 97 = 2
    // Runs of 138 and 20 zeros: 98 + 138 = 236, then 236 + 20 = 256.
    w.code(1, 1).bits(138 - 11, 7).code(1, 1).bits(20 - 11, 7);  // 98..255 zero
    w.code(0, 1);                                                // 256 = 2
    // With lastRunExtra 0 the run of 11 fills the distance lengths exactly, leaving two 2-bit
    // codes that cover half the code space; with 1 the run of 12 passes the end of the 268
    // lengths.
    w.code(1, 1).bits(lastRunExtra, 7);                          // the 11 distance lengths
    return w;
}

// A dynamic block declaring all 288 literal/length codes: 0-223 eight
// bits, 224-287 nine bits (complete); one distance code of one bit. Then
// the literal 'a' and the given symbol.
Bytes dynamic288(unsigned lastSymbol) {
    BitWriter w;
    // HLIT 31 gives 288 literal/length lengths, HDIST 0 one distance length, HCLEN 14 eighteen
    // code-length lengths.
    w.bits(1, 1).bits(2, 2).bits(31, 5).bits(0, 5).bits(18 - 4, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 18; i++)
        w.bits(order[i] == 8 ? 1 : order[i] == 9 || order[i] == 1 ? 2 : 0, 3);
    // Code-length code: 8 -> 0, 1 -> 10, 9 -> 11.
    for (int i = 0; i < 224; i++) w.code(0, 1);
    // 224 eight-bit codes take 224/256 of the space and 64 nine-bit codes the other 32/256, so the
    // code is complete.
    for (int i = 0; i < 64; i++) w.code(3, 2);
    // Symbol 1 (code 10) gives the one distance code length 1.
    w.code(2, 2);
    // In canonical order the eight-bit codes equal their symbols, so 'a' is 97.
    w.code(97, 8);
    // Nine-bit codes start at 224 shifted left one bit, 448: symbol 256 is 480 and 287 is 511, the
    // last of the 288, though deflate data may not use 286 or 287.
    w.code(448 + lastSymbol - 224, 9);
    return w.bytes();
}

// A stream that must fail, the fault both entry points must report and the result code the source
// path must return.
struct DamageCase {
    const char* name;
    Bytes stream;
    InflateFault fault;
    int code;
};

TEST(InflateDamagedStreams, EachKindFailsWithItsReason) {
    const Bytes text = compress_corpus::wordText(100000, 1);
    Bytes cut = deflateOurs(text, 6);
    cut.resize(cut.size() / 2);
    Bytes noFinal = deflateOurs(Bytes(10, 'z'), 1);
    noFinal[0] &= 0xFE;  // the only block is no longer the last
    // 0x07 sets the final bit and block type 3; stored cases carry LEN and NLEN little-endian
    // after the header byte, so LEN 5 with NLEN 0 is no complement, and LEN 5 with NLEN 0xFFFA has
    // 2 of its 5 bytes; fixed distance symbol 1 asks for distance 2 after one byte of output; the
    // over-subscribed case gives code-length symbols 16, 17, 18 and 0 one bit each.
    const DamageCase cases[] = {
        {"stream cut in half", cut, InflateFault::InputEnded, 35},
        {"no block marked final", noFinal, InflateFault::InputEnded, 2},
        {"empty stored block not final",
         {0x00, 0x00, 0x00, 0xFF, 0xFF},
         InflateFault::InputEnded,
         1},
        {"block type 3", {0x07}, InflateFault::BadBlockType, 3},
        {"stored NLEN not complement",
         {0x01, 0x05, 0x00, 0x00, 0x00},
         InflateFault::BadStoredLength,
         5},
        {"stored data short",
         {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'},
         InflateFault::InputEnded,
         21},
        {"fixed distance symbol 30",
         BitWriter().bits(1, 1).bits(1, 2).literal('a').litLen(257).dist(30).bytes(),
         InflateFault::InvalidCode, 30},
        {"fixed literal/length symbol 286", BitWriter().bits(1, 1).bits(1, 2).litLen(286).bytes(),
         InflateFault::InvalidCode, 25},
        {"distance before the output",
         BitWriter().bits(1, 1).bits(1, 2).literal('a').litLen(257).dist(1).litLen(256).bytes(),
         InflateFault::DistanceTooFar, 30},
        {"over-subscribed code-length code",
         BitWriter()
             .bits(1, 1)
             .bits(2, 2)
             .bits(0, 5)
             .bits(0, 5)
             .bits(0, 4)
             .bits(1, 3)
             .bits(1, 3)
             .bits(1, 3)
             .bits(1, 3)
             .bytes(),
         InflateFault::BadTable, 12},
        {"incomplete literal/length code", dynamicHeaderAB(0).bytes(), InflateFault::BadTable, 20},
        {"repeat past the length list", dynamicHeaderAB(1).bytes(), InflateFault::BadTable, 19},
        // The last byte's 7 padding bits read as seven symbols 2.
        {"code lengths cut", codeLengthCodeAB().bytes(), InflateFault::InputEnded, 13},
        // Symbol 18, then 6 padding bits of its 7.
        {"repeat bits cut", codeLengthCodeAB().code(1, 1).bytes(), InflateFault::InputEnded, 18},
        {"dynamic literal/length symbol 287", dynamic288(287), InflateFault::InvalidCode, 37},
    };
    for (const DamageCase& c : cases) {
        Decoded b = inflateB(c.stream);
        EXPECT_FALSE(b.ok) << c.name;
        EXPECT_EQ(b.fault, c.fault) << c.name << ": " << Inflater::faultText(b.fault);
        Decoded s = inflateC(c.stream);
        EXPECT_FALSE(s.ok) << c.name;
        EXPECT_EQ(s.fault, c.fault) << c.name;
        // Only the source path returns a result code, so the in-memory check stops at the fault.
        EXPECT_EQ(s.code, c.code) << c.name;
    }
}

// Logs only the error lines, one per line.
class ErrorLog : public LogBase {
public:
    // Appends each error and a newline, so a test compares the whole sequence of errors as one
    // string.
    bool logError(const char* t) override {
        text += t;
        text += "\n";
        return true;
    }
    std::string text;
};

TEST(InflateDamagedStreams, FailureIsLoggedInClearWords) {
    // 0x07 is a final block of type 3; only its first byte is passed as the stream.
    Bytes padded = {0x07, 0, 0, 0, 0};
    Inflater inf;
    CollectingSink sink;
    inf.setSink(&sink);
    ErrorLog log;
    inf.inflateWhole(padded.data(), 1, &log, false);
    EXPECT_EQ(log.text, "Invalid deflate block type.\n");

    Inflater inf2;
    inf2.setSink(&sink);
    Bytes stream = {0x01, 0x05, 0x00, 0x00, 0x00};
    MemorySource source(stream);
    ErrorLog log2;
    EXPECT_FALSE(inf2.inflateFromSource(&source, &log2, false, nullptr));
    // The source path logs its own failure line before the reason.
    EXPECT_EQ(
        log2.text,
        "Inflate from data source failed.\nStored block length does not match its complement.\n");
}

TEST(InflateTables, LongCodesGoToSubTablesWithinTheTableSize) {
    // One 15-bit distance code: incomplete, which distance codes may be.
    uint32_t one[1] = {15};
    InflateEntry table[inflate_tables::kDistTableSize];
    // bits carries the root width in and the width used back out; here it must stay 6.
    uint32_t bits = 6;
    EXPECT_EQ(inflate_tables::buildDecodingTable(one, 1, 0, inflate_tables::kDistBase,
                                                 inflate_tables::kDistExtra, table,
                                                 inflate_tables::kDistTableSize, bits),
              inflate_tables::Incomplete);
    EXPECT_EQ(bits, 6u);
    // The all-zero code: a link from entry 0, then entry 0 of its sub-table.
    ASSERT_TRUE(inflate_tables::isLink(table[0].op));
    const InflateEntry& e = table[table[0].val];
    EXPECT_EQ(e.op, 0);
    EXPECT_EQ(e.val, 1);
    // The sub-table entry keeps the 15 - 6 = 9 bits left after the root.
    EXPECT_EQ(e.bits, 9);
    // Root entries off the code's path decode to nothing and are marked invalid.
    EXPECT_EQ(table[1].op, inflate_tables::kOpInvalid);
}

// The header checks of the whole-buffer path judge a code from its
// length counts alone; the window loop builds its table. Both must agree
// on every code: complete, incomplete, over-subscribed, and those whose
// sub-tables do not fit (tables narrowed here to meet that often).
TEST(InflateTables, ShapeFromCountsAgreesWithBuilding) {
    struct Setup {
        // Symbol count, root width in bits and the table size handed to the builder.
        uint32_t count, root, tableSize;
    };
    const Setup setups[] = {{19, 7, inflate_tables::kCodeLenTableSize},
                            {32, 6, inflate_tables::kDistTableSize},
                            {32, 6, 64 + 300},
                            {288, 9, inflate_tables::kLitTableSize},
                            {288, 9, 512 + 200}};
    // A fixed seed, so every run draws the same lengths.
    uint32_t x = compress_corpus::randomState(7);
    // Rounds counted per BuildResult; the last loop needs each of the first three results more
    // than 100 times.
    int seen[4] = {};
    InflateEntry table[inflate_tables::kLitTableSize];
    for (const Setup& su : setups)
        for (int round = 0; round < 3000; round++) {
            // Lengths within what is left of the code space, long ones
            // likely; a few rounds ignore the space (over-subscribed).
            uint32_t lengths[288] = {};
            // The code space in units of 2^-15: length L uses 1 << (15 - L), and a complete code
            // spends exactly 32768.
            int32_t space = 1 << 15;
            const bool ignoreSpace = round % 10 == 0;
            for (uint32_t i = 0; i < su.count; i++) {
                const uint32_t r = compress_corpus::nextRandom(x);
                // One draw in four gives 0 (symbol unused), the rest 1 to 15.
                uint32_t len = r % 4 == 0 ? 0 : 1 + (r >> 8) % 15;
                // Two times in three a length under 7 gets 8 added, so 3 becomes 11 and codes
                // longer than the root are common.
                if (len < 7 && (r >> 16) % 3 != 0) len += 8;
                if (!ignoreSpace)
                    while (len != 0 && (1 << (15 - len)) > space) len = len == 15 ? 0 : len + 1;
                if (len != 0) space -= 1 << (15 - len);
                lengths[i] = len;
            }
            inflate_tables::LengthQuarters q;
            inflate_tables::countLengthQuarters(lengths, su.count, q);
            // bits is in and out for the builder, so each round resets it to su.root.
            uint32_t bits = su.root;
            const inflate_tables::BuildResult built = inflate_tables::buildDecodingTable(
                lengths, su.count, su.count, nullptr, nullptr, table, su.tableSize, bits);
            const inflate_tables::BuildResult judged =
                inflate_tables::codeShape(q, su.root, su.tableSize);
            // A built over-subscribed code may have stopped early; only the
            // verdict counts then.
            ASSERT_EQ(judged, built)
                << "setup " << su.count << "/" << su.tableSize << ", round " << round;
            seen[built]++;
        }
    for (int shape = 0; shape < 3; shape++) EXPECT_GT(seen[shape], 100) << "shape " << shape;
}

TEST(InflateDamagedStreams, DynamicHeadersWithLongCodesFoundByFuzzing) {
    // Once wrote past a table sized for the usual lookup widths.
    const Bytes inputs[] = {
        Bytes{0x05, 0xc1, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
              0x5a, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x00, 0xff, 0x00, 0x08},
        Bytes{0x05, 0xc1, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08},
    };
    // Both entry points must reject each input with the same fault and must have passed the same
    // bytes to the sink before stopping.
    for (const Bytes& in : inputs) {
        Decoded b = inflateB(in);
        Decoded c = inflateC(in);
        EXPECT_EQ(b.fault, c.fault);
        EXPECT_EQ(b.bytes, c.bytes);
        EXPECT_NE(b.fault, InflateFault::None);
    }
}

TEST(InflateFromSource, InputBufferMissingFailsWithItsSize) {
    // Keeps the error text and the value logged under numBytes, ignoring everything else.
    class AllocLog : public LogBase {
    public:
        bool logError(const char* t) override {
            errors += t;
            return true;
        }
        bool logData(const char* key, const char* value) override {
            if (std::string(key) == "numBytes") bytes = value;
            return true;
        }
        std::string errors, bytes;
    } log;
    const Bytes stream = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    Inflater inf;
    CollectingSink sink;
    inf.setSink(&sink);
    MemorySource source(stream);
    // While failing exists the input buffer can't be allocated, and inflateFromSource returns
    // false.
    AllocFailure failing(0, 1000000);
    EXPECT_FALSE(inf.inflateFromSource(&source, &log, false, nullptr));
    EXPECT_EQ(log.errors, "Memory allocation failed.");
    // The requested size is logged as data, apart from the error text.
    EXPECT_EQ(log.bytes, "4004000");
    // No read happens, since the buffer is allocated before the first refill.
    EXPECT_EQ(source.reads, 0);
}

TEST(InflateEdges, EmptyFinalStoredBlock) {
    // A final stored block with LEN 0 and NLEN 0xFFFF, so it decodes to nothing.
    Decoded c = inflateC({0x01, 0x00, 0x00, 0xFF, 0xFF});
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.code, 50);
    EXPECT_TRUE(c.bytes.empty());
    // Empty output means no write at all, not a write of zero bytes.
    EXPECT_EQ(c.writes, 0);
}

TEST(InflateEdges, ExactWindowIsFlushedOnce) {
    // 32768 bytes is exactly one 32 KiB window, so the single flush must not be followed by a
    // second, empty write.
    const Bytes data = compress_corpus::wordText(32768, 2);
    for (int level : {0, 1, 6}) {
        Decoded c = inflateC(deflateOurs(data, level));
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.writes, 1) << level;
        Decoded b = inflateB(deflateOurs(data, level));
        EXPECT_EQ(b.writes, 1) << level;
    }
}

TEST(InflateEdges, DynamicBlockDeclaring288CodesDecodes) {
    Decoded b = inflateB(dynamic288(256));
    EXPECT_TRUE(b.ok) << Inflater::faultText(b.fault);
    EXPECT_EQ(b.bytes, Bytes{'a'});
    Decoded c = inflateC(dynamic288(256));
    EXPECT_EQ(c.code, Inflater::kResultSuccess);
    EXPECT_EQ(c.bytes, Bytes{'a'});
}

TEST(InflateEdges, DistanceOneLength258RepeatsTheByte) {
    Bytes stream =
        BitWriter().bits(1, 1).bits(1, 2).literal('q').litLen(285).dist(0).litLen(256).bytes();
    Decoded b = inflateB(stream);
    EXPECT_TRUE(b.ok);
    // The copy overlaps its own output, each byte read just after it is written: 1 + 258 = 259
    // bytes of 'q'.
    EXPECT_EQ(b.bytes, Bytes(259, 'q'));
}

TEST(InflateEdges, TrailingBytesCountAsOverrun) {
    const Bytes data = compress_corpus::wordText(5000, 2);
    Bytes stream = deflateOurs(data, 6);
    const size_t streamSize = stream.size();
    // Five bytes after the deflate data that the decoder must not take as stream.
    stream.insert(stream.end(), {'X', 'Y', 'Z', 'W', 'V'});
    Decoded c = inflateC(stream);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.bytes, data);
    // Up to two bytes of the last 16-bit unit may still hold stream bits.
    EXPECT_GE(c.overrun, 5u);
    EXPECT_LE(c.overrun, 7u);
    EXPECT_EQ((stream.size() - c.overrun) % 2, 0u);
    // Consumed bytes reach at least the stream size less 2: a 1001-byte stream plus 5 is 1006, and
    // overrun 6 leaves 1000, even and within 2 of 1001.
    EXPECT_GE(stream.size() - c.overrun + 2, streamSize);
    Decoded b = inflateB(stream);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.bytes, data);
}

TEST(InflateEdges, SinkRefusalAndAbortStopDecoding) {
    const Bytes data = compress_corpus::wordText(200000, 2);
    const Bytes stream = deflateOurs(data, 6);
    CollectingSink small;
    // The sink takes at most 1000 bytes, so it refuses the first write and keeps nothing.
    small.space = 1000;
    Decoded refused = inflateC(stream, &small);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.fault, InflateFault::SinkRefused);
    EXPECT_TRUE(small.bytes.empty());

    CollectingSink aborting;
    // Each write carries one 32768-byte window, so aborting after two leaves 65536 bytes and
    // kResultAborted.
    aborting.abortAfterWrites = 2;
    Decoded aborted = inflateC(stream, &aborting);
    EXPECT_FALSE(aborted.ok);
    EXPECT_EQ(aborted.code, Inflater::kResultAborted);
    EXPECT_EQ(aborting.bytes.size(), 2u * 32768u);
}

TEST(InflateEdges, SourceDeliveringSmallPiecesIsReadAsEnded) {
    // A short read marks the end of the source: the stream is then cut.
    const Bytes data = compress_corpus::wordText(100000, 2);
    const Bytes stream = deflateOurs(data, 6);
    Inflater inf;
    CollectingSink sink;
    inf.setSink(&sink);
    // Each read delivers at most 1000 bytes, fewer than the decoder asks for.
    MemorySource source(stream, 1000);
    EXPECT_FALSE(inf.inflateFromSource(&source, nullptr, false, nullptr));
    EXPECT_EQ(inf.fault(), InflateFault::InputEnded);
    // A single read: the short answer ends the input, so the decoder never asks again.
    EXPECT_EQ(source.reads, 1);
}

}  // namespace
