#include "payload/DecodePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PayloadBuilder.h"
#include "log/Logger.h"
#include "payload/ExtractionProgress.h"
#include "streams/MemoryDataSource.h"
#include "streams/Output.h"
#include "text/StringBuffer.h"

namespace {

const uint64_t kTime = PayloadBuilder::fileTime(2022, 3, 4, 5, 6, 7);

// Keeps what is written; refuses every write once `limit` bytes are in.
class KeptOutput : public Output {
public:
    explicit KeptOutput(uint64_t limit) : m_limit(limit) {}
    using Output::write;
    uint32_t write(const void* data, uint32_t elementSize, uint32_t count, ProgressMonitor*,
                   LogBase* log) override {
        const uint64_t n = static_cast<uint64_t>(elementSize) * count;
        ++writes;
        if (bytes.size() + n > m_limit) {
            if (log) log->logError("The disk is full.");
            return 0;
        }
        bytes.append(static_cast<const char*>(data), n);
        return count;
    }
    std::string bytes;
    int writes = 0;

private:
    uint64_t m_limit;
};

class KeptProgress : public ExtractionProgress {
public:
    void onProgress(uint32_t consumed, uint32_t produced) override {
        calls.push_back(std::to_string(consumed) + "/" + std::to_string(produced));
    }
    std::vector<std::string> calls;
};

// Everything the extraction loop sees of a payload, entry by entry: what
// each call returned, logged and wrote, and the progress reported.
struct Seen {
    std::vector<std::string> lines;
    std::vector<std::string> contents;
    std::vector<int> writes;
    bool operator==(const Seen& other) const {
        return lines == other.lines && contents == other.contents && writes == other.writes;
    }
};

// Reads the payload as the tree writer does: entry after entry, each
// file's content, stopping at the first failure. workers 0: the payload
// reader alone; otherwise a pool of that many.
Seen readAll(const std::string& payload, unsigned workers, const char* password,
             uint64_t writeLimit) {
    MemoryDataSource source;
    source.initBorrowed(payload.data(), static_cast<uint32_t>(payload.size()));
    PayloadReader reader;
    StringBuffer error;
    EXPECT_TRUE(reader.open(&source, error)) << error.getString();
    if (password) {
        reader.setPassword(password);
        EXPECT_EQ(reader.checkPassword(error), PasswordCheck::kRight);
    }
    DecodePool pool(reader);
    EXPECT_TRUE(workers == 0 || pool.start(workers));
    EntrySource& entries = workers ? static_cast<EntrySource&>(pool) : reader;
    Seen seen;
    KeptOutput output(writeLimit);
    for (;;) {
        Logger log;
        PayloadEntry entry;
        bool ok = entries.readEntryHeader(entry, &log);
        std::string line = std::string(ok ? "entry " : "failed entry ") + entry.name.getString() +
                           " " + std::to_string(entry.type);
        if (ok && entry.type == 2) {
            KeptProgress progress;
            uint32_t crc = 0;
            uint64_t size = 0;
            const size_t before = output.bytes.size();
            const int writesBefore = output.writes;
            ok = entries.readFileContent(entry, output, &progress, crc, size, &log);
            line += (ok ? " content " : " failed content ") + std::to_string(crc) + " " +
                    std::to_string(size);
            for (const std::string& call : progress.calls) line += " " + call;
            seen.contents.push_back(output.bytes.substr(before));
            seen.writes.push_back(output.writes - writesBefore);
        }
        StringBuffer text;
        log.logAsText(text);
        seen.lines.push_back(line + "\n" + text.getString());
        if (!ok || entry.type == 0) break;
    }
    return seen;
}

// Both roads over one payload: the same of everything, with 2 and 3
// workers.
Seen bothRoads(const PayloadBuilder& b, const char* password = nullptr,
               uint64_t writeLimit = UINT64_MAX) {
    const Seen single = readAll(b.bytes(), 0, password, writeLimit);
    for (unsigned workers : {2u, 3u})
        EXPECT_EQ(readAll(b.bytes(), workers, password, writeLimit), single) << workers;
    return single;
}

// Text that deflates well but not to nothing.
std::string text(size_t n, unsigned seed) {
    std::string s;
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += "word" + std::to_string((x >> 16) % 500) + (x % 7 == 0 ? "\n" : " ");
    }
    s.resize(n);
    return s;
}

}  // namespace

// More entries than the pool reads ahead, empty files, stored and deflated
// chunks mixed in one file, directories and an unknown entry type.
TEST(DecodePool, ManyEntriesAsTheReaderReadsThem) {
    PayloadBuilder b;
    b.preamble();
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "d/f" + std::to_string(i);
        if (i % 10 == 0) b.entry(1, "dir" + std::to_string(i), kTime, 0x10);
        if (i % 17 == 0) b.entry(3, "other" + std::to_string(i), kTime, 0x20);
        b.entry(2, name, kTime, 0x20);
        std::string content;
        for (int c = 0; c < i % 4; ++c) {
            const std::string part = text(1000 + 300 * c, i * 4 + c);
            if (c % 2)
                b.stored(part);
            else
                b.deflated(part);
            content += part;
        }
        b.endOfFile();
        expected.push_back(content);
    }
    b.end();
    const Seen seen = bothRoads(b);
    EXPECT_EQ(seen.contents, expected);
    EXPECT_EQ(seen.lines.size(), 150u + 15u + 9u + 1u);
}

// A chunk inflating to several slabs goes out in several pieces, each
// decoded with the history of the one before.
TEST(DecodePool, ChunksLargerThanASlab) {
    const std::string large = text(5 * PieceOutput::kPieceBytes + 12345, 7);
    const std::string zeros(3 * PieceOutput::kPieceBytes, '\0');
    PayloadBuilder b;
    b.preamble()
        .entry(2, "large", kTime, 0x20)
        .deflated(large)
        .deflated(zeros)
        .deflated(large)
        .endOfFile();
    b.file("after", "small", kTime).end();
    ASSERT_LT(PayloadBuilder::rawDeflate(large).size(), 2048576u);
    const Seen seen = bothRoads(b);
    ASSERT_EQ(seen.contents.size(), 2u);
    EXPECT_TRUE(seen.contents[0] == large + zeros + large);
    EXPECT_EQ(seen.contents[1], "small");
    EXPECT_GE(seen.writes[0], 11);
}

// A damaged chunk in the middle of a file: the chunks before it are
// written, the failure is the single-threaded road's, nothing after it is
// read as content. A payload cut in a file's chunk records the same.
TEST(DecodePool, DamageStopsWhereTheReaderStops) {
    // Cut in the middle: it decodes part-way, then ends too soon.
    std::string damaged = PayloadBuilder::rawDeflate(text(200000, 3));
    damaged.resize(damaged.size() / 2);
    PayloadBuilder b;
    b.preamble().file("first", "one", kTime).entry(2, "middle", kTime, 0x20);
    for (int i = 0; i < 5; ++i) b.deflated(text(100000, i));
    b.chunk(static_cast<uint32_t>(damaged.size()), damaged);
    for (int i = 0; i < 5; ++i) b.deflated(text(100000, 10 + i));
    b.endOfFile().file("last", "never", kTime).end();
    const Seen seen = bothRoads(b);
    ASSERT_EQ(seen.contents.size(), 2u);
    EXPECT_EQ(seen.contents[1].size(), 500000u);
    EXPECT_NE(seen.lines.back().find("failed content"), std::string::npos);

    PayloadBuilder cut;
    cut.preamble().file("first", "one", kTime).entry(2, "cut", kTime, 0x20);
    for (int i = 0; i < 4; ++i) cut.deflated(text(100000, i));
    const std::string bytes = cut.bytes();
    PayloadBuilder truncated;
    truncated.raw(bytes.substr(0, bytes.size() - 1000));
    const Seen cutSeen = bothRoads(truncated);
    EXPECT_NE(cutSeen.lines.back().find("Failed to read compressed data."), std::string::npos);
}

// An output that fails part-way: the same writes, the same failure, and
// nothing written after it.
TEST(DecodePool, AFailedWriteEndsTheFile) {
    PayloadBuilder b;
    b.preamble().entry(2, "big", kTime, 0x20);
    for (int i = 0; i < 8; ++i) b.deflated(text(300000, i));
    b.endOfFile().file("after", "x", kTime).end();
    const Seen seen = bothRoads(b, nullptr, 1000000);
    ASSERT_EQ(seen.contents.size(), 1u);
    EXPECT_EQ(seen.contents[0].size(), 900000u);
    EXPECT_NE(seen.lines.back().find("Failed to write file data."), std::string::npos);
}

// The compatible encryption: chunks decrypted on the workers.
TEST(DecodePool, EncryptedChunks) {
    PayloadBuilder b;
    b.encryptWith("pw", 256).preamble().entry(2, "secret", kTime, 0x20);
    std::string content;
    for (int i = 0; i < 6; ++i) {
        const std::string part = text(150000, i);
        if (i % 3 == 2)
            b.stored(part);
        else
            b.deflated(part);
        content += part;
    }
    b.endOfFile().end();
    const Seen seen = bothRoads(b, "pw");
    ASSERT_EQ(seen.contents.size(), 1u);
    EXPECT_TRUE(seen.contents[0] == content);
}

// Content checksums checked where the file ends: a mismatch fails that
// file after all its content was written, on both roads alike.
TEST(DecodePool, ContentChecksumsAtTheFileEnd) {
    const std::vector<std::string> contents = {text(300000, 1), text(2500000, 2), "tail"};
    std::vector<std::string> listed = contents;
    listed[1][12345] ^= 1;
    PayloadBuilder b;
    b.preamble({{payload::kChecksumArg, PayloadBuilder::checksums(listed)}});
    for (size_t i = 0; i < contents.size(); ++i)
        b.file("f" + std::to_string(i), contents[i], kTime);
    b.end();
    const Seen seen = bothRoads(b);
    ASSERT_EQ(seen.contents.size(), 2u);
    EXPECT_TRUE(seen.contents[1] == contents[1]);
    EXPECT_NE(seen.lines.back().find("CRC-32 does not match"), std::string::npos);
}

// The payload ends at every place in turn, in entry records, chunk records
// and the end record: the reader thread meets the end where the reader
// alone would, and the failure and everything before it come out alike.
TEST(DecodePool, PayloadCutAnywhere) {
    PayloadBuilder b;
    b.preamble().entry(1, "dir", kTime, 0x10).file("a", "first file", kTime);
    b.entry(2, "b", kTime, 0x20)
        .deflated(text(600, 1))
        .stored("stored part")
        .deflated(text(400, 2))
        .endOfFile();
    b.entry(2, "empty", kTime, 0x20).endOfFile().file("c", text(200, 3), kTime).end();
    const std::string bytes = b.bytes();
    const size_t entriesStart = PayloadBuilder().preamble().bytes().size();
    for (size_t cut = entriesStart; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        PayloadBuilder truncated;
        truncated.raw(bytes.substr(0, cut));
        const Seen seen = bothRoads(truncated);
        ASSERT_FALSE(seen.lines.empty());
        EXPECT_NE(seen.lines.back().rfind("entry  0\n", 0), 0u)
            << "an end record read in a cut payload";
    }
}

// A pool left before the payload's end (a failure, a cancel): its reader
// read no further than its bounded set of records allows, and going away
// stops the reader waiting for room and the workers waiting for slabs.
TEST(DecodePool, LeftMidwayReadsBoundedAndStops) {
    PayloadBuilder many;
    many.preamble();
    for (int i = 0; i < 1000; ++i) many.entry(1, "dir" + std::to_string(i), kTime, 0x10);
    many.end();
    PayloadBuilder large;
    large.preamble().entry(2, "large", kTime, 0x20);
    for (int i = 0; i < 40; ++i)
        large.deflated(std::string(3 * PieceOutput::kPieceBytes, static_cast<char>(i)));
    large.endOfFile().end();
    for (const PayloadBuilder* b : {&many, &large}) {
        const std::string payload = b->bytes();
        MemoryDataSource source;
        source.initBorrowed(payload.data(), static_cast<uint32_t>(payload.size()));
        PayloadReader reader;
        StringBuffer error;
        ASSERT_TRUE(reader.open(&source, error)) << error.getString();
        {
            DecodePool pool(reader);
            ASSERT_TRUE(pool.start(2));
            PayloadEntry entry;
            ASSERT_TRUE(pool.readEntryHeader(entry, nullptr));
            EXPECT_NE(entry.type, 0);
            // The pool goes while its reader and workers wait (given the
            // time to fill what they may).
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_LT(source.currentPosition(), static_cast<int64_t>(payload.size() / 2));
    }
}
