/*
 * Tests PayloadReader on payload bytes laid out by PayloadBuilder, driving it in the order its
 * calls need: findMarker, readInternalHeader, readInternalArgs, then setPassword and checkPassword
 * for encrypted payloads, then readEntryHeader and readFileContent for each entry until one of
 * type 0. Most tests hold the bytes in the Reader helper, whose MemoryDataSource points into a
 * string the helper owns. One test reads a temporary file through FileDataSource instead. Results
 * are checked through return values, the source position, and the errors and data that logsearch
 * finds in a Logger, with error texts compared exactly.
 */
#include "payload/PayloadReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LogSearch.h"
#include "PayloadBuilder.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "log/Logger.h"
#include "streams/FileDataSource.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// A fixed file time written into each entry header; no test here compares it after reading.
const uint64_t kTime = PayloadBuilder::fileTime(2020, 5, 17, 10, 30, 0);
// The length is given so the string holds exactly these 8 bytes.
const std::string kMarker("\x07\xD2\x6C\xBF\x21\x59\xAB\xAA", 8);

// A reader over payload bytes held in memory; the bytes are kept here,
// since the source only borrows them.
struct Reader {
    // The source points into bytes, so bytes must stay unchanged for as long as the reader is
    // used.
    explicit Reader(std::string payload) : bytes(std::move(payload)) {
        // The size is narrowed to 32 bits; every payload in these tests is far smaller.
        source.initBorrowed(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The source must be set before any read: the unsourced cases below show that findMarker
        // and readInternalHeader fail without one.
        archive.setSource(&source);
    }
    // findMarker, readInternalHeader and readInternalArgs, as start-up does.
    void start() {
        StringBuffer error;
        // ASSERT_TRUE in a void helper returns only from start, so a test calling it goes on after
        // a failed step.
        ASSERT_TRUE(archive.findMarker());
        ASSERT_TRUE(archive.readInternalHeader(error)) << error.getString();
        ASSERT_TRUE(archive.readInternalArgs());
    }
    // The next file entry's content, read through readFileContent.
    bool readFile(std::string& content, Logger& log, uint32_t* crc = nullptr) {
        // When readEntryHeader fails, content is left untouched and false is returned.
        PayloadEntry entry;
        if (!archive.readEntryHeader(entry, &log)) return false;
        // Callers use readFile only where the next entry is a file, written with type 2.
        EXPECT_EQ(entry.type, 2);
        DataBuffer buffer;
        OutputDataBuffer output(&buffer);
        uint32_t crcOut = 0;
        uint64_t size = 0;
        bool ok = archive.readFileContent(entry, output, nullptr, crcOut, size, &log);
        // The content is copied even when reading fails, so a caller can see what was written
        // before the failure.
        content.assign(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
        // The reported size is compared only on success, since a failed read may stop partway.
        if (ok) {
            EXPECT_EQ(size, content.size());
        }
        if (crc) *crc = crcOut;
        return ok;
    }
    std::string bytes;
    MemoryDataSource source;
    PayloadReader archive;
};

// Concatenates count copies of unit; a count of 0 gives an empty string.
std::string repeated(const std::string& unit, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += unit;
    return s;
}

// The marker is found only as its 8 bytes in a row; the search resumes
// after a rejected candidate, 8 bytes past its start.
TEST(PayloadReader, FindMarkerTakesTheFirstWholeMarker) {
    const std::string firstHalf = kMarker.substr(0, 4);
    // The 6 header bytes that follow the marker; given with a length because they contain NULs.
    const std::string header("\x01\x00\x00\x00\x00\x00", 6);
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
        int64_t position;  // just after the marker
    } cases[] = {
        {"at the start", kMarker + header, true, 8},
        {"after program bytes", std::string(1000, 'M') + kMarker + header, true, 1008},
        {"after a first half and other bytes", firstHalf + "abcd" + kMarker + header, true, 16},
        // The first half twice: the candidate at 0 takes the real first half
        // as its second, and the search goes on past the real marker.
        {"preceded by 07 D2 6C BF", firstHalf + kMarker + header, false, 0},
        {"first half only", "xyz" + firstHalf, false, 0},
        {"second half missing", firstHalf + "\x21\x59\xAB", false, 0},
        {"no marker", std::string(64, '\0'), false, 0},
        {"empty", "", false, 0},
    };
    // Each case gets its own Reader, so no search state carries over between cases.
    for (const Case& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(r.archive.findMarker(), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(r.source.currentPosition(), c.position) << c.what;
        }
    }
    // A reader with no source finds nothing.
    PayloadReader unsourced;
    EXPECT_FALSE(unsourced.findMarker());
}

// Bytes 0 to 3 are not examined; byte 4 is the encrypted flag, byte 5 the
// key size code (0: 128, 1: 192, anything else: 256).
TEST(PayloadReader, InternalHeaderFlagsAndKeySize) {
    struct Case {
        std::string header;
        bool encrypted;
        int bits;
    } cases[] = {
        {std::string("\x01\x00\x00\x00\x00\x00", 6), false, 128},
        {std::string("\xFF\xFF\xFF\xFF\x01\x01", 6), true, 192},
        {std::string("\x00\x00\x00\x00\x80\x02", 6), true, 256},
        {std::string("\x12\x34\x56\x78\x00\x07", 6), false, 256},
        {std::string("\x01\x00\x00\x00\x00\xFF", 6), false, 256},
    };
    // The "rest" bytes after the header must stay unread: 8 marker bytes plus 6 header bytes put
    // the position at 14.
    for (const Case& c : cases) {
        Reader r(kMarker + c.header + "rest");
        // Starts as "stale" so the empty check below shows that a successful read clears the
        // error.
        StringBuffer error("stale");
        ASSERT_TRUE(r.archive.findMarker());
        ASSERT_TRUE(r.archive.readInternalHeader(error));
        EXPECT_STREQ(error.getString(), "");
        EXPECT_EQ(r.archive.isEncrypted(), c.encrypted);
        EXPECT_EQ(r.archive.keyLength(), c.bits);
        EXPECT_EQ(r.source.currentPosition(), 14);
    }
    PayloadReader unsourced;
    StringBuffer error;
    // Without a source the read fails and says so in the error.
    EXPECT_FALSE(unsourced.readInternalHeader(error));
    EXPECT_STREQ(error.getString(), "No source");
}

// A payload cut inside the header, read from a file as the program reads
// itself: the error names how many bytes were left.
TEST(PayloadReader, InternalHeaderCutShort) {
    TempDir dir;
    // left runs from 1 to 5, always fewer than the 6 header bytes; the leading stub bytes make the
    // marker search pass over program bytes first.
    for (int left = 1; left < 6; ++left) {
        writeFile(dir / "cut.exe",
                  "MZ stub" + kMarker + std::string(static_cast<size_t>(left), '\x01'));
        std::unique_ptr<FileDataSource> source(
            FileDataSource::openFileDataSource(utf8(dir / "cut.exe").c_str(), nullptr));
        ASSERT_NE(source, nullptr);
        PayloadReader archive;
        archive.setSource(source.get());
        StringBuffer error;
        ASSERT_TRUE(archive.findMarker());
        EXPECT_FALSE(archive.readInternalHeader(error));
        // For example, with 3 bytes after the marker the error is "Failed to get all bytes: 3".
        EXPECT_EQ(std::string(error.getString()),
                  "Failed to get all bytes: " + std::to_string(left));
    }
}

// At most 200 length fields are read: 199 records and the terminator are
// read completely, 200 records leave the terminator for the next section.
TEST(PayloadReader, ArgumentRecordLimit) {
    // One count on each side of the limit.
    for (int records : {199, 200}) {
        PayloadBuilder b;
        b.marker().header(0, 0);
        for (int i = 1; i <= records; ++i)
            b.arg("arg" + std::to_string(i), "value" + std::to_string(i));
        b.argsEnd().end();
        Reader r(b.bytes());
        r.start();
        XString value;
        // The last record's value is found in both runs, so the 200th record is still read.
        ASSERT_TRUE(r.archive.getInternalArg(("arg" + std::to_string(records)).c_str(), value));
        EXPECT_EQ(std::string(value.getUtf8()), "value" + std::to_string(records));
        PayloadEntry entry;
        Logger log;
        // With 200 records, the terminator from argsEnd is left unread, and readEntryHeader meets
        // it where an entry marker should be.
        EXPECT_EQ(r.archive.readEntryHeader(entry, &log), records == 199) << records;
        if (records == 200) {
            EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"File marker is invalid."});
        }
    }
}

// Names match case-sensitively, a leading EF BB BF is dropped from a value, and other values come
// back unchanged.
TEST(PayloadReader, ArgumentValues) {
    PayloadBuilder b;
    b.preamble({{"empty", ""},
                {"xmlConfig", "\xEF\xBB\xBF<SfxConfig><Debug>1</Debug></SfxConfig>"},
                {"noBom", "caf\xC3\xA9"},
                {"shortBom", "\xEF\xBB"}});
    Reader r(b.bytes());
    r.start();
    struct Case {
        const char* name;
        bool found;
        std::string value;
    } cases[] = {
        {"empty", true, ""},
        {"xmlConfig", true, "<SfxConfig><Debug>1</Debug></SfxConfig>"},
        {"noBom", true, "caf\xC3\xA9"},
        {"missing", false, ""},
        {"xmlconfig", false, ""},
    };
    for (const Case& c : cases) {
        XString value;
        // Starting from "stale" shows that the value is overwritten in every case, including with
        // "" when the name is missing.
        value.setFromUtf8("stale");
        EXPECT_EQ(r.archive.getInternalArg(c.name, value), c.found) << c.name;
        EXPECT_EQ(std::string(value.getUtf8()), c.value) << c.name;
    }
}

// A record cut anywhere fails the argument list.
TEST(PayloadReader, ArgumentRecordCutShort) {
    PayloadBuilder whole;
    whole.marker().header(0, 0).arg("name", "value").argsEnd();
    const std::string& bytes = whole.bytes();
    // Every prefix from just past the marker and header (14 bytes) up to one byte short of the
    // whole must fail, including the prefix that has no record at all.
    for (size_t cut = 14; cut < bytes.size(); ++cut) {
        Reader r(bytes.substr(0, cut));
        StringBuffer error;
        ASSERT_TRUE(r.archive.findMarker());
        ASSERT_TRUE(r.archive.readInternalHeader(error));
        EXPECT_FALSE(r.archive.readInternalArgs()) << "cut at " << cut;
    }
}

// The verifier, names and chunks of 128-, 192- and 256-bit payloads
// (encrypted with OpenSSL) decrypt with the right password only. The
// verifier is read once and tried again from the cache.
TEST(PayloadReader, PasswordsAndEncryptedEntries) {
    // 18 characters times 300 gives 5400 bytes.
    const std::string content = repeated("encrypted content ", 300);
    for (int bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        PayloadBuilder b;
        b.encryptWith("pass word", bits).preamble();
        // The first 1000 bytes go into a deflated chunk and the other 4400 into a stored chunk, so
        // both kinds are decrypted within one file.
        b.entry(2, "dir\\file.txt", kTime, 0x20)
            .deflated(content.substr(0, 1000))
            .stored(content.substr(1000))
            .endOfFile();
        // Both the name and the content are exactly 16 bytes long.
        b.entry(2, "sixteen-bytes.tx", kTime, 0x20).stored("0123456789abcdef").endOfFile().end();
        Reader r(b.bytes());
        r.start();
        ASSERT_TRUE(r.archive.isEncrypted());
        ASSERT_EQ(r.archive.keyLength(), bits);

        StringBuffer reason;
        // The first check reads the verifier from the source; the position after it is recorded so
        // later checks can be shown to use the cached copy.
        r.archive.setPassword("pass wore");
        EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kWrong);
        const int64_t afterVerifier = r.source.currentPosition();
        // An empty password is refused like any other wrong one.
        r.archive.setPassword("");
        EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kWrong);
        r.archive.setPassword("pass word");
        EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kRight);
        // The right password is checked without reading further from the source.
        EXPECT_EQ(r.source.currentPosition(), afterVerifier);

        Logger log;
        PayloadEntry entry;
        ASSERT_TRUE(r.archive.readEntryHeader(entry, &log));
        EXPECT_STREQ(entry.name.getString(), "dir\\file.txt");
        DataBuffer buffer;
        OutputDataBuffer output(&buffer);
        uint32_t crc = 0;
        uint64_t size = 0;
        // The CRC and the content cover the whole file, across both chunks.
        ASSERT_TRUE(r.archive.readFileContent(entry, output, nullptr, crc, size, &log));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize()),
                  content);
        EXPECT_EQ(crc, PayloadBuilder::crc32(content));
        std::string whole;
        ASSERT_TRUE(r.readFile(whole, log));
        EXPECT_EQ(whole, "0123456789abcdef");
        ASSERT_TRUE(r.archive.readEntryHeader(entry, &log));
        // The end record that follows the last entry reads as type 0.
        EXPECT_EQ(entry.type, 0);
    }
}

TEST(PayloadReader, PasswordCheckNeedsAnEncryptedPayload) {
    PayloadBuilder b;
    b.preamble().end();
    Reader r(b.bytes());
    r.start();
    StringBuffer reason;
    r.archive.setPassword("anything");
    // An unencrypted payload gives kFailed, not kWrong.
    EXPECT_EQ(r.archive.checkPassword(reason), PasswordCheck::kFailed);
    // A verifier that does not decrypt to "pxqv" refuses every password.
    PayloadBuilder other;
    // The verifier is built from a different text, so even the password used to encrypt it is
    // refused.
    other.encryptWith("pw", 128).marker().header(1, 0).argsEnd().verifier("pxqw").end();
    Reader s(other.bytes());
    s.start();
    s.archive.setPassword("pw");
    EXPECT_EQ(s.archive.checkPassword(reason), PasswordCheck::kWrong);
}

// Chunk records: stored and deflated chunks alternate, a stored chunk of
// length 0 (size word 0x80000000) does not end the file, the size word 0
// does; entries of other types are passed over.
TEST(PayloadReader, ChunkRecordsMakeTheContent) {
    const std::string big = repeated("0123456789", 100000);  // 1,000,000 bytes
    struct Case {
        const char* what;
        void (*write)(PayloadBuilder&, const std::string&);
        std::string expected;
    } cases[] = {
        {"no chunk", [](PayloadBuilder&, const std::string&) {}, ""},
        {"stored, empty stored, deflated",
         [](PayloadBuilder& b, const std::string&) {
             // The size word with only its top bit set marks a stored chunk of length 0, which
             // must not end the file.
             b.stored("abc").chunk(0x80000000u, "").deflated("def");
         },
         "abcdef"},
        {"deflated chunks of empty input",
         [](PayloadBuilder& b, const std::string&) { b.deflated("").stored("x").deflated(""); },
         "x"},
        {"two large deflated chunks",
         [](PayloadBuilder& b, const std::string& s) { b.deflated(s).deflated(s); }, big + big},
        {"stored chunk of the largest length",
         [](PayloadBuilder& b, const std::string& s) { b.stored(std::string(2048575, 'L')); },
         std::string(2048575, 'L')},
    };
    for (const Case& c : cases) {
        PayloadBuilder b;
        // The type 3 entry carries no chunks: its header is followed directly by the file entry
        // "f".
        b.preamble().entry(3, "ignored", kTime, 0x20).entry(2, "f", kTime, 0x20);
        c.write(b, big);
        b.endOfFile().entry(7, "also ignored", kTime, 0).end();
        Reader r(b.bytes());
        r.start();
        Logger log;
        PayloadEntry entry;
        ASSERT_TRUE(r.archive.readEntryHeader(entry, &log)) << c.what;
        // readEntryHeader returns entries of other types too; readFile then reads the header of
        // "f" itself.
        EXPECT_EQ(entry.type, 3);
        std::string content;
        uint32_t crc = 0;
        ASSERT_TRUE(r.readFile(content, log, &crc)) << c.what;
        // EXPECT_TRUE does not print its operands, so a mismatch does not dump megabyte-long
        // strings.
        EXPECT_TRUE(content == c.expected) << c.what;
        EXPECT_EQ(crc, PayloadBuilder::crc32(c.expected)) << c.what;
        ASSERT_TRUE(r.archive.readEntryHeader(entry, &log));
        EXPECT_EQ(entry.type, 7);
        ASSERT_TRUE(r.archive.readEntryHeader(entry, &log));
        EXPECT_EQ(entry.type, 0);
        // After the end record, the whole payload has been consumed.
        EXPECT_TRUE(r.source.endOfStream());
    }
}

// Each damage is reported with its text; those inside a file's chunks
// also name the file.
TEST(PayloadReader, DamagedEntryRecords) {
    struct Case {
        const char* what;
        void (*write)(PayloadBuilder&);
        const char* error;
        bool namesFile;
    } cases[] = {
        {"nothing after the arguments", [](PayloadBuilder&) {}, "Failed to find file marker",
         false},
        {"cut entry marker", [](PayloadBuilder& b) { b.raw("\x9B\xE5\x27"); },
         "Failed to find file marker", false},
        {"wrong entry marker", [](PayloadBuilder& b) { b.u32(0x6D27E59C).u8(0); },
         "File marker is invalid.", false},
        {"no type", [](PayloadBuilder& b) { b.u32(0x6D27E59B); }, "Failed to get entry type.",
         false},
        {"name length 0", [](PayloadBuilder& b) { b.u32(0x6D27E59B).u8(2).u16(0); },
         "Failed to get filename length", false},
        {"cut name length", [](PayloadBuilder& b) { b.u32(0x6D27E59B).u8(2).u8(5); },
         "Failed to get filename length", false},
        {"cut name", [](PayloadBuilder& b) { b.u32(0x6D27E59B).u8(2).u16(5).raw("abc"); },
         "Failed to get filename", false},
        {"cut time", [](PayloadBuilder& b) { b.u32(0x6D27E59B).u8(2).u16(1).raw("a").u32(0); },
         "Failed to get filetime", false},
        {"cut attributes",
         [](PayloadBuilder& b) { b.u32(0x6D27E59B).u8(2).u16(1).raw("a").u64(kTime).u16(0x20); },
         "Failed to get file attributes", false},
        {"no size word", [](PayloadBuilder& b) { b.entry(2, "dir/f.txt", kTime, 0x20); },
         "Failed to read compressed size.", true},
        {"chunk length 2,048,576",
         [](PayloadBuilder& b) {
             // The length is one more than the largest accepted, so the data is refused before it
             // is read.
             b.entry(2, "dir/f.txt", kTime, 0x20)
                 .chunk(0x80000000u | 2048576u, std::string(2048576, 'x'));
         },
         "Too much data.", true},
        {"compressed length 0x7FFFFFFF",
         [](PayloadBuilder& b) { b.entry(2, "dir/f.txt", kTime, 0x20).u32(0x7FFFFFFF); },
         "Too much data.", true},
        {"cut chunk",
         [](PayloadBuilder& b) {
             // The size word announces 10 bytes but only 5 follow.
             b.entry(2, "dir/f.txt", kTime, 0x20).chunk(0x80000000u | 10, "12345");
         },
         "Failed to read compressed data.", true},
        {"no end record after the chunks",
         [](PayloadBuilder& b) {
             // The second file's chunks end without an end record, so the failure comes from
             // readEntryHeader and names no file.
             b.entry(2, "dir/f.txt", kTime, 0x20)
                 .stored("x")
                 .endOfFile()
                 .entry(2, "g", kTime, 0x20)
                 .endOfFile();
         },
         "Failed to find file marker", false},
        {"deflate data damaged",
         [](PayloadBuilder& b) {
             // A size word with the top bit clear marks these 3 bytes as deflated data that cannot
             // be inflated.
             b.entry(2, "dir/f.txt", kTime, 0x20).chunk(3, "\xFF\xFF\xFF").endOfFile().end();
         },
         "Failed to inflate file data.", true},
        {"deflate stream cut",
         [](PayloadBuilder& b) {
             // The last two bytes are dropped and the size word matches what remains, so only the
             // inflater sees the cut.
             std::string z = PayloadBuilder::rawDeflate(repeated("abcdefgh", 1000));
             b.entry(2, "dir/f.txt", kTime, 0x20)
                 .chunk(static_cast<uint32_t>(z.size() - 2), z.substr(0, z.size() - 2))
                 .endOfFile()
                 .end();
         },
         "Failed to inflate file data.", true},
    };
    for (const Case& c : cases) {
        PayloadBuilder b;
        b.preamble();
        c.write(b);
        Reader r(b.bytes());
        r.start();
        Logger log;
        bool ok = true;
        // Walks at most 4 entries, stopping at the first failure or at an end record of type 0.
        for (int entries = 0; ok && entries < 4; ++entries) {
            PayloadEntry entry;
            ok = r.archive.readEntryHeader(entry, &log);
            if (!ok || entry.type == 0) break;
            // A plain Output, so the content is not kept.
            Output discard;
            uint32_t crc = 0;
            uint64_t size = 0;
            ok = r.archive.readFileContent(entry, discard, nullptr, crc, size, &log);
        }
        // Every case must fail at some step.
        EXPECT_FALSE(ok) << c.what;
        std::vector<std::string> errors = logsearch::errors(log);
        // The expected text only has to be among the logged errors, not be the only one.
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end()) << c.what;
        // The file name is logged as data only for failures inside a file's chunks.
        EXPECT_EQ(logsearch::data(log, "filename"), c.namesFile ? "dir/f.txt" : "") << c.what;
    }
}

// With the encrypted flag set but no password check, the verifier is read
// as an entry marker.
TEST(PayloadReader, EncryptedPayloadReadWithoutPasswordCheck) {
    // Without checkPassword the verifier stays ahead of the first entry.
    PayloadBuilder b;
    b.encryptWith("pw", 256).preamble().file("f.txt", "data", kTime).end();
    Reader r(b.bytes());
    r.start();
    Logger log;
    PayloadEntry entry;
    EXPECT_FALSE(r.archive.readEntryHeader(entry, &log));
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"File marker is invalid."});
}

// An encrypted piece whose length is not a whole number of blocks cannot
// be decrypted: the entry fails and names its file.
TEST(PayloadReader, EncryptedChunkOfPartialBlock) {
    // Lengths on either side of 16 and 32, none a multiple of 16.
    for (uint32_t length : {1u, 15u, 17u, 31u}) {
        PayloadBuilder b;
        b.encryptWith("pw", 128).preamble();
        b.entry(2, "odd.bin", kTime, 0x20)
            .chunk(0x80000000u | length, std::string(length, 'e'))
            .endOfFile()
            .end();
        Reader r(b.bytes());
        r.start();
        StringBuffer reason;
        r.archive.setPassword("pw");
        ASSERT_EQ(r.archive.checkPassword(reason), PasswordCheck::kRight);
        Logger log;
        std::string content;
        EXPECT_FALSE(r.readFile(content, log)) << length;
        std::vector<std::string> errors = logsearch::errors(log);
        EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to decrypt file data."),
                  errors.end());
        EXPECT_EQ(logsearch::data(log, "filename"), "odd.bin");
    }
}

// The largest allocation made through the library's allocator while the
// hook is installed.
size_t g_largestAllocation = 0;
// Records the size and allows every allocation.
bool recordAllocation(size_t n) {
    g_largestAllocation = std::max(g_largestAllocation, n);
    return true;
}

// A chunk of zeros that inflates to 200 MB is decoded piecewise: no
// allocation comes near its size.
TEST(PayloadReader, LargeChunkDecodedInBoundedMemory) {
    // 200 << 20 is 209,715,200 bytes of zeros.
    const std::string zeros(200u << 20, '\0');
    PayloadBuilder b;
    b.preamble().entry(2, "zeros.bin", kTime, 0x20).deflated(zeros).endOfFile().end();
    // The whole payload, and so the one deflated chunk, stays below the 2,048,576-byte length that
    // is refused.
    ASSERT_LT(b.size(), 2048576u);
    const uint32_t expectedCrc = PayloadBuilder::crc32(zeros);
    Reader r(b.bytes());
    r.start();
    Logger log;
    PayloadEntry entry;
    ASSERT_TRUE(r.archive.readEntryHeader(entry, &log));
    Output discard;
    uint32_t crc = 0;
    uint64_t size = 0;
    g_largestAllocation = 0;
    // The hook is installed only around readFileContent, so building the payload and its CRC is
    // not counted.
    qv::setAllocHook(recordAllocation);
    bool ok = r.archive.readFileContent(entry, discard, nullptr, crc, size, &log);
    qv::setAllocHook(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(size, zeros.size());
    EXPECT_EQ(crc, expectedCrc);
    // 4 << 20 is 4 MiB, about 2% of the decoded size.
    EXPECT_LE(g_largestAllocation, 4u << 20);
}

}  // namespace
