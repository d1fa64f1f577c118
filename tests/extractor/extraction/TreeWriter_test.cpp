#include "extraction/TreeWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ExtractorParts.h"
#include "FixedTimeZone.h"
#include "PayloadBuilder.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "extraction/UndoList.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileOpen.h"
#include "platform/FileSystem.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "platform/qvFileInfo.h"
#include "streams/MemoryDataSource.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kTime = PayloadBuilder::fileTime(2021, 1, 15, 8, 30, 0);

// Seconds since 1970 UTC of a local FILETIME that lies offsetHours west
// of Greenwich.
int64_t utcSeconds(uint64_t localFileTime, int offsetHours) {
    return static_cast<int64_t>(localFileTime / 10000000 - 11644473600ull) + offsetHours * 3600;
}

// Runs the tree writer over a payload with the extraction directory
// root/work open as its target; root is watched for anything written
// outside. The current directory is another, which must stay empty:
// nothing resolves against it.
class TreeWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        useFixedTimeZone();
        m_work = m_root.path() / "work";
        fs::create_directory(m_work);
        m_previousDir = fs::current_path();
        fs::current_path(m_elsewhere.path());
    }
    void TearDown() override {
        fs::current_path(m_previousDir);
        m_undo.clear();
        EXPECT_TRUE(fs::is_empty(m_elsewhere.path()));
    }

    // Start-up's reading steps, the password check for an encrypted
    // payload, then the tree writer (a dry run with Debug), all with ctx;
    // the run log (when open) is closed after. A context reads one payload:
    // tables of cases make one each.
    bool extract(ExtractorParts& ctx, const PayloadBuilder& b, const char* password = nullptr,
                 bool cleanupWanted = true) {
        m_payload = b.bytes();
        m_source.initBorrowed(m_payload.data(), static_cast<uint32_t>(m_payload.size()));
        PayloadReader& archive = ctx.archive;
        StringBuffer error;
        EXPECT_TRUE(archive.open(&m_source, error)) << error.getString();
        if (password) {
            archive.setPassword(password);
            EXPECT_EQ(archive.checkPassword(error), PasswordCheck::kRight) << error.getString();
        }
        XString directory;
        setPath(directory, m_work);
        EXPECT_TRUE(m_target.open(directory, nullptr));
        const bool dryRun = ctx.request.dryRun;
        TreeWriter writer(dryRun ? nullptr : &m_target, cleanupWanted ? &m_undo : nullptr,
                          ctx.progress, ctx.runLog, ctx.request.verbose);
        ExtractionResult result = writer.extractAll(archive);
        m_error.setSb(result.errorText);
        ctx.runLog.close();
        return result.ok;
    }
    bool run(const PayloadBuilder& b, const char* password = nullptr, bool cleanupWanted = true) {
        return extract(m_ctx, b, password, cleanupWanted);
    }
    // An empty extraction directory (still the current one) and undo list
    // for the next case.
    void resetWork() {
        for (const auto& e : fs::directory_iterator(m_work)) fs::remove_all(e.path());
        m_undo.clear();
    }

    void openRunLog(bool verbose) {
        ASSERT_TRUE(m_ctx.runLog.create(utf8(m_logDir.path() / "run.log").c_str()));
        m_ctx.request.verbose = verbose;
    }
    std::string runLog() const { return readFile(m_logDir.path() / "run.log"); }

    std::vector<std::string> undoRecords() const {
        std::vector<std::string> out;
        StringBuffer record;
        for (int i = 0; m_undo.recordAt(i, record); ++i) out.push_back(record.getString());
        return out;
    }
    std::string error() const { return m_error.getString(); }

    // Every path below dir, relative, with '/' separators.
    static std::set<std::string> listing(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            names.insert(fs::relative(e.path(), dir).generic_u8string());
        return names;
    }

    qvFileInfo info(const std::string& relative) {
        qvFileInfo fileInfo;
        EXPECT_TRUE(fileInfo.loadFileInfo(utf8(m_work / relative).c_str(), nullptr)) << relative;
        return fileInfo;
    }

    TempDir m_root;
    TempDir m_logDir;
    TempDir m_elsewhere;
    DirectoryHandle m_target;
    fs::path m_work;
    fs::path m_previousDir;
    ExtractorParts m_ctx;
    std::string m_payload;
    MemoryDataSource m_source;
    UndoList m_undo{&m_target};
    StringBuffer m_error;
};

// Directories and files land below the current directory; every directory
// created by a directory entry and every file written becomes an undo
// record holding the path actually written. An existing directory and the
// parents made for a file get none.
TEST_F(TreeWriterTest, ExtractsEntriesAndRecordsWhatItWrote) {
    fs::create_directory(m_work / "old");
    const std::string large(3000000, 'z');
    PayloadBuilder b;
    b.preamble({{"xmlConfig", "<SfxConfig/>"}})
        .directory("old", kTime)
        .directory("new/inner", kTime)
        .file("deep\\er/f.txt", "in a deep directory", kTime)
        .file("subdir/a:b.txt", "colon", kTime)
        .file("con.txt", "device name", kTime)
        .file("large.bin", large, kTime, 0x20, 1000000)
        .end();
    openRunLog(true);
    ASSERT_TRUE(run(b, nullptr, true)) << error();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(readFile(m_work / "deep" / "er" / "f.txt"), "in a deep directory");
    EXPECT_EQ(readFile(m_work / "subdir" / "a_b.txt"), "colon");
    EXPECT_EQ(readFile(m_work / "_con.txt"), "device name");
    EXPECT_TRUE(readFile(m_work / "large.bin") == large);
    EXPECT_TRUE(fs::is_directory(m_work / "new" / "inner"));
    EXPECT_EQ(undoRecords(),
              (std::vector<std::string>{"newD", "new\\innerD", "deep\\er\\f.txtF",
                                        "subdir\\a_b.txtF", "_con.txtF", "large.binF"}));
    EXPECT_EQ(runLog(),
              "(dir) old\r\n(dir) new/inner\r\n(file) deep\\er/f.txt\r\n"
              "(file) subdir/a:b.txt\r\n(file) con.txt\r\n(file) large.bin\r\n");
    EXPECT_EQ(listing(m_root.path()).count("deep"), 0u);
}

// Without cleanup nothing is recorded; without Verbose the run log stays
// empty.
TEST_F(TreeWriterTest, NoUndoRecordsWithoutCleanup) {
    PayloadBuilder b;
    b.preamble().directory("d", kTime).file("d/f.txt", "f", kTime).end();
    openRunLog(false);
    ASSERT_TRUE(run(b, nullptr, false)) << error();
    EXPECT_EQ(readFile(m_work / "d" / "f.txt"), "f");
    EXPECT_TRUE(undoRecords().empty());
    EXPECT_EQ(runLog(), "");
}

// Debug is a dry run: every entry is read and listed, nothing is written
// and nothing recorded.
TEST_F(TreeWriterTest, DryRunWritesNothing) {
    PayloadBuilder b;
    b.encryptWith("pw", 192).preamble();
    b.directory("d", kTime).file("d/f.txt", "content", kTime).file("g.txt", "", kTime, 0x21).end();
    m_ctx.request.dryRun = true;
    openRunLog(true);
    ASSERT_TRUE(run(b, "pw")) << error();
    EXPECT_TRUE(fs::is_empty(m_work));
    EXPECT_TRUE(undoRecords().empty());
    EXPECT_EQ(runLog(), "(dir) d\r\n(file) d/f.txt\r\n(file) g.txt\r\n");
}

// Names that would reach outside the extraction directory fail their entry
// and nothing is written anywhere; the run stops there.
TEST_F(TreeWriterTest, RefusesNamesOutsideTheExtractionDirectory) {
    const std::string outside = utf8(m_root.path() / "evil.txt");
    std::vector<std::string> names = {
        "../evil.txt",
        "..\\evil.txt",
        "sub/../../evil.txt",
        "sub\\..\\..\\evil.txt",
        "...",
        "sub/. ./evil.txt",
        ". .",
        "./evil.txt",
        "sub/.. /evil.txt",
        "..",
        "/evil.txt",
        "\\evil.txt",
        "C:evil.txt",
        "a:b.txt",
        "C:\\evil.txt",
        "c:/evil.txt",
        "\\\\server\\share\\evil.txt",
        "//server/share/evil.txt",
        "\\\\?\\C:\\evil.txt",
        outside,
        "\\\\?\\" + outside,
        // The file-name rules drop line breaks: the names as written count.
        "\n" + outside,
        "\r\n" + outside,
        "\n..\\evil.txt",
        "sub/\n../../evil.txt",
        "C\n:\\evil.txt",
        "\n\\evil.txt",
        // Directories are made with white space trimmed from the ends.
        "\t" + outside,
        "\t\\\\?\\" + outside,
        "\t\\evil.txt",
        "\t..\\evil.txt",
        " \t/evil.txt",
        // Bytes that are not UTF-8 are dropped on the way to the system.
        "\xb0" + outside,
        "\xb0\xb0\\\\?\\" + outside,
        "\xb0\\evil.txt",
    };
#ifdef _WIN32
    names.push_back(outside.substr(2));  // the drive's root directory and below
#endif
    const std::set<std::string> before = listing(m_root.path());
    for (const std::string& name : names) {
        for (uint8_t type : {1, 2}) {
            SCOPED_TRACE(name + (type == 1 ? " (directory)" : " (file)"));
            PayloadBuilder b;
            b.preamble().entry(type, name, kTime, 0x20);
            if (type == 2) b.stored("evil").endOfFile();
            b.file("after.txt", "after", kTime).end();
            m_undo.clear();
            ExtractorParts ctx;
            EXPECT_FALSE(extract(ctx, b));
            EXPECT_NE(error().find(name), std::string::npos) << error();
            EXPECT_TRUE(fs::is_empty(m_work));
            EXPECT_EQ(listing(m_root.path()), before);
            EXPECT_TRUE(undoRecords().empty());
        }
    }
    EXPECT_FALSE(fs::exists(m_root.path() / "evil.txt"));
}

// Names that only look like the refused ones stay inside and extract.
TEST_F(TreeWriterTest, AcceptsNamesWithDotsInside) {
    const std::vector<std::string> names = {"..a.txt",  "a..b/c.txt", ".hidden",
                                            "x. y.txt", "sub/...z",   "dir.d/.. x"};
    PayloadBuilder b;
    b.preamble();
    for (const std::string& name : names) b.file(name, name, kTime);
    b.end();
    ASSERT_TRUE(run(b)) << error();
    for (const std::string& name : names) EXPECT_EQ(readFile(m_work / name), name) << name;
    EXPECT_EQ(listing(m_root.path()).count("work"), 1u);
    EXPECT_EQ(listing(m_root.path()).size(), listing(m_work).size() + 1);
}

// Names whose first component reads as a device or a long-path root once
// something puts a prefix in front of them, below a target whose full path
// passes the classic path-length limit: each lands inside the target as
// plain directories and files. Reserved device names, in any component,
// with or without an extension, in any case, get a leading '_' (never a
// port, never the console, never a hang).
TEST_F(TreeWriterTest, LongPathsAndDeviceNamesStayInside) {
    // The deep directories are made through the library, as
    // std::filesystem of the Windows builds stops at the classic limit.
    XString workPath;
    setPath(workPath, m_work);
    ASSERT_TRUE(m_target.open(workPath, nullptr));
    std::string deepRelative;
    for (int i = 0; i < 6; ++i) {
        const std::string name(50, static_cast<char>('a' + i));
        DirectoryHandle child;
        bool created = false;
        ASSERT_TRUE(m_target.openChild(name.c_str(), true, false, child, created, nullptr));
        m_target.takeFrom(child);
        deepRelative += (i ? "/" : "") + name;
    }
    ASSERT_GT(utf8(m_work).size() + deepRelative.size(), 300u);
    struct Case {
        const char* name;
        const char* written;  // relative to the target, '/' separated
    } cases[] = {
        {"UNC\\server\\share\\f.txt", "UNC/server/share/f.txt"},
        {"unix\\tmp\\g.txt", "unix/tmp/g.txt"},
        {"GLOBALROOT\\h.txt", "GLOBALROOT/h.txt"},
        {"NUL", "_NUL"},
        {"con", "_con"},
        {"sub\\CON", "sub/_CON"},
        {"CONOUT$", "_CONOUT$"},
        {"conin$.log", "_conin$.log"},
        {"COM1", "_COM1"},
        {"lpt9.txt", "_lpt9.txt"},
        {"LPT1/inner.txt", "_LPT1/inner.txt"},
        {"aux.tar.gz", "_aux.tar.gz"},
        {"Prn .txt", "_Prn .txt"},
        {"Aux.", "_Aux"},
        {"COM\xC2\xB9", "_COM\xC2\xB9"},
        {"clock$", "_clock$"},
        {"console.txt", "console.txt"},
        {"COM10", "COM10"},
        {"nully", "nully"},
        {"trailing. . ", "trailing"},
        {"x/a:b\\c*d?.txt", "x/a_b/c_d_.txt"},
        {"ctl\x01\x1b[2J.txt", "ctl__[2J.txt"},
    };
    PayloadBuilder b;
    b.preamble();
    for (const Case& c : cases) b.file(c.name, c.name, kTime);
    b.end();
    m_payload = b.bytes();
    m_source.initBorrowed(m_payload.data(), static_cast<uint32_t>(m_payload.size()));
    StringBuffer error;
    ASSERT_TRUE(m_ctx.archive.open(&m_source, error));
    TreeWriter writer(&m_target, &m_undo, nullptr, m_ctx.runLog, false);
    ExtractionResult result = writer.extractAll(m_ctx.archive);
    ASSERT_TRUE(result.ok) << result.errorText.getString();
#ifdef _WIN32
    // Read back through the library in the long-path form.
    const std::string deep = "\\\\?\\" + utf8(fs::absolute(m_work)) + "\\" + deepRelative;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = deep + "/" + c.written;
        for (char& ch : path)
            if (ch == '/') ch = '\\';
        QuiverHandle file;
        ASSERT_TRUE(openForReadUtf8(path.c_str(), file, nullptr));
        std::string content(256, '\0');
        uint32_t got = 0;
        bool end = false;
        ASSERT_TRUE(file.readBytes(&content[0], 256, got, end, nullptr));
        EXPECT_EQ(content.substr(0, got), c.name);
    }
#else
    const fs::path deep = m_work / deepRelative;
    std::set<std::string> expected = {
        "UNC", "UNC/server", "UNC/server/share", "unix", "unix/tmp", "GLOBALROOT", "sub", "_LPT1",
        "x",   "x/a_b"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expected.insert(c.written);
        EXPECT_EQ(readFile(deep / fs::u8path(c.written)), c.name);
    }
    EXPECT_EQ(listing(deep), expected);
    EXPECT_EQ(listing(m_root.path()).size(), listing(m_work).size() + 1);
#endif
    // Nothing beside the deep directories, here or above.
    EXPECT_EQ(fs::directory_iterator(m_work)->path().filename().string(), std::string(50, 'a'));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root.path()), fs::directory_iterator()), 1);
}

// A chunk that cannot be decoded fails its entry naming the file, and the
// partly written file is removed; what was extracted before stays.
TEST_F(TreeWriterTest, DamagedContentRemovesThePartlyWrittenFile) {
    struct Case {
        const char* what;
        const char* password;
        void (*write)(PayloadBuilder&);
    } cases[] = {
        {"damaged deflate data", nullptr,
         [](PayloadBuilder& b) {
             b.stored("first part ").chunk(4, "\xFF\xFF\xFF\xFF").endOfFile();
         }},
        {"deflate stream cut", nullptr,
         [](PayloadBuilder& b) {
             std::string z = PayloadBuilder::rawDeflate(std::string(5000, 'q'));
             b.stored("first part ")
                 .chunk(static_cast<uint32_t>(z.size() - 1), z.substr(0, z.size() - 1))
                 .endOfFile();
         }},
        {"encrypted chunk of 20 bytes", "pw",
         [](PayloadBuilder& b) {
             b.stored("first part ").chunk(20, std::string(20, 'e')).endOfFile();
         }},
        {"cut in the chunks", nullptr,
         [](PayloadBuilder& b) { b.stored("first part ").u32(0x80100000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetWork();
        PayloadBuilder b;
        if (c.password) b.encryptWith(c.password, 256);
        b.preamble().file("kept.txt", "kept", kTime).entry(2, "sub/broken.bin", kTime, 0x20);
        c.write(b);
        b.file("never.txt", "never", kTime).end();
        ExtractorParts ctx;
        EXPECT_FALSE(extract(ctx, b, c.password));
        EXPECT_NE(error().find("sub/broken.bin"), std::string::npos) << error();
        EXPECT_EQ(readFile(m_work / "kept.txt"), "kept");
        EXPECT_FALSE(fs::exists(m_work / "sub" / "broken.bin"));
        EXPECT_FALSE(fs::exists(m_work / "never.txt"));
        EXPECT_EQ(undoRecords(), std::vector<std::string>{"kept.txtF"});
    }
}

// The content checksums, when present (plain, or encrypted as one piece),
// are checked per file in entry order; without them files extract as
// before.
TEST_F(TreeWriterTest, ContentChecksums) {
    struct Case {
        const char* what;
        const char* password;
        bool withChecksums;
        bool flipByte;  // one content byte changed in a stored chunk
        std::vector<std::string> contents;
    } cases[] = {
        {"matching", nullptr, true, false, {"alpha", "beta", "gamma"}},
        {"matching, encrypted", "pw", true, false, {"alpha", "beta", "gamma"}},
        {"absent", nullptr, false, false, {"alpha", "beta", "gamma"}},
        {"absent, encrypted", "pw", false, false, {"alpha", "beta", "gamma"}},
        {"one byte changed", nullptr, true, true, {"alpha", "beta", "gamma"}},
        {"one byte changed, encrypted", "pw", true, true, {"alpha", "beta", "gamma"}},
        {"changed byte without checksums", nullptr, false, true, {"alpha", "beta", "gamma"}},
        // An empty file's CRC-32 is 0: the value ends in zero bytes.
        {"last file empty", nullptr, true, false, {"alpha", "beta", ""}},
        {"last file empty, encrypted", "pw", true, false, {"alpha", "beta", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetWork();
        PayloadBuilder b;
        if (c.password) b.encryptWith(c.password, 128);
        std::vector<std::pair<std::string, std::string>> args;
        if (c.withChecksums)
            args.push_back({"contentCrc32", b.piece(PayloadBuilder::checksums(c.contents))});
        b.preamble(args);
        for (size_t i = 0; i < c.contents.size(); ++i) {
            std::string name = "file" + std::to_string(i) + ".txt";
            std::string stored = c.contents[i];
            if (c.flipByte && i == 1) stored[2] ^= 0x01;
            b.entry(2, name, kTime, 0x20);
            if (!stored.empty()) b.stored(stored);
            b.endOfFile();
        }
        b.end();
        ExtractorParts ctx;
        const bool fails = c.withChecksums && c.flipByte;
        EXPECT_EQ(extract(ctx, b, c.password), !fails) << error();
        EXPECT_EQ(readFile(m_work / "file0.txt"), c.contents[0]);
        if (fails) {
            EXPECT_NE(error().find("file1.txt"), std::string::npos) << error();
            EXPECT_FALSE(fs::exists(m_work / "file1.txt"));
            EXPECT_FALSE(fs::exists(m_work / "file2.txt"));
        } else {
            EXPECT_EQ(listing(m_work).size(), c.contents.size());
            EXPECT_EQ(readFile(m_work / "file2.txt"), c.contents[2]);
        }
    }
}

// A payload without its end record fails after extracting what it holds;
// what was written stays recorded for cleanup.
TEST_F(TreeWriterTest, MissingEndRecord) {
    PayloadBuilder b;
    b.preamble().file("a.txt", "a", kTime).file("b.txt", "b", kTime);
    EXPECT_FALSE(run(b));
    EXPECT_NE(error().find("Failed to find file marker"), std::string::npos) << error();
    EXPECT_EQ(readFile(m_work / "b.txt"), "b");
    EXPECT_EQ(undoRecords(), (std::vector<std::string>{"a.txtF", "b.txtF"}));
}

// Stored local times become UTC with the offset in force on that date
// (US Pacific: 7 hours in summer, 8 in winter), whatever the season now,
// for files and directories; a directory listed before its content keeps
// its own time. The dates keep away from the switch hours, where setting a
// time shifts it by the season now (see entryTimeUtc).
TEST_F(TreeWriterTest, TimesConvertedWithTheDateDaylightSaving) {
    struct Case {
        const char* name;
        uint64_t localTime;
        int offsetHours;
    } cases[] = {
        {"summer", PayloadBuilder::fileTime(2021, 7, 4, 12, 0, 0), 7},
        {"winter", PayloadBuilder::fileTime(2021, 1, 15, 8, 30, 0), 8},
        {"the day after the spring change", PayloadBuilder::fileTime(2022, 3, 14, 12, 0, 0), 7},
        {"the day before the autumn change", PayloadBuilder::fileTime(2022, 11, 5, 12, 0, 0), 7},
        {"the day after the autumn change", PayloadBuilder::fileTime(2022, 11, 7, 12, 0, 0), 8},
    };
    PayloadBuilder b;
    b.preamble();
    for (const Case& c : cases) {
        std::string dir = std::string(c.name) + " dir";
        b.directory(dir, c.localTime)
            .file(dir + "/inner/file.txt", "x", kTime)
            .file(std::string(c.name) + ".txt", "", c.localTime);
    }
    b.end();
    ASSERT_TRUE(run(b)) << error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t expected = utcSeconds(c.localTime, c.offsetHours);
        EXPECT_EQ(info(std::string(c.name) + ".txt").lastWriteTime().seconds, expected);
        EXPECT_EQ(info(std::string(c.name) + " dir").lastWriteTime().seconds, expected);
        EXPECT_EQ(info(std::string(c.name) + " dir/inner/file.txt").lastWriteTime().seconds,
                  utcSeconds(kTime, 8));
    }
}

// An empty file (size word 0 at once) keeps its time and attributes;
// attributes other than 0x20 are set after the data is written. Only the
// read-only and hidden bits are compared: Wine, like the POSIX stand-in,
// shows every file as archive (0x80 reads back as 0x20), and the stand-in
// keeps no hidden bit.
TEST_F(TreeWriterTest, FileAttributes) {
#ifdef _WIN32
    const uint32_t kKept = 0x03;
#else
    const uint32_t kKept = 0x01;
#endif
    struct Case {
        const char* name;
        uint32_t stored;
        const char* content;
    } cases[] = {
        {"archive.txt", 0x20, ""},           {"readonly.txt", 0x21, ""},
        {"readonly-data.txt", 0x01, "data"}, {"normal.txt", 0x80, ""},
        {"hidden.txt", 0x22, "data"},        {"hidden-readonly.txt", 0x03, ""},
    };
    PayloadBuilder b;
    b.preamble();
    for (const Case& c : cases) {
        b.entry(2, c.name, kTime, c.stored);
        if (*c.content) b.deflated(c.content);
        b.endOfFile();
    }
    b.end();
    ASSERT_TRUE(run(b)) << error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString path;
        setPath(path, m_work / c.name);
        uint32_t attributes = 0, errorCode = 0;
        ASSERT_TRUE(getFileAttributes(path, attributes, errorCode, nullptr));
        EXPECT_EQ(attributes & kKept, c.stored & kKept);
        EXPECT_EQ(attributes & 0x10, 0u);
        EXPECT_EQ(info(c.name).lastWriteTime().seconds, utcSeconds(kTime, 8));
        EXPECT_EQ(readFile(m_work / c.name), c.content);
    }
}

// A link entry: its path, a zero byte, its target; no chunk records.
PayloadBuilder& link(PayloadBuilder& b, const std::string& name, const std::string& target) {
    return b.entry(0x4C, name + std::string(1, '\0') + target, kTime, 0x20);
}

// Links are made as links (natively) and recorded for cleanup; nothing is
// ever written through one, also not through a link the same payload
// made, and a file entry under a link's name replaces the link. Where the
// system makes no links, each is a run-log line and nothing else.
TEST_F(TreeWriterTest, LinkEntries) {
    PayloadBuilder b;
    b.preamble().file("lib/libfoo.so.1.2", "library", kTime);
    link(b, "lib/libfoo.so.1", "libfoo.so.1.2");
    link(b, "sub/libdir", "../lib");
    link(b, "dangling", "nowhere");
    link(b, "replaced", "lib");
    b.file("replaced", "a file now", kTime).end();
    openRunLog(false);
    ASSERT_TRUE(run(b)) << error();
    EXPECT_EQ(readFile(m_work / "replaced"), "a file now");
    if (DirectoryHandle::makesLinks()) {
        EXPECT_EQ(fs::read_symlink(m_work / "lib" / "libfoo.so.1"), "libfoo.so.1.2");
        EXPECT_EQ(readFile(m_work / "sub" / "libdir" / "libfoo.so.1"), "library");
        EXPECT_EQ(fs::read_symlink(m_work / "dangling"), "nowhere");
        EXPECT_FALSE(fs::is_symlink(m_work / "replaced"));
        EXPECT_EQ(undoRecords(), (std::vector<std::string>{"lib\\libfoo.so.1.2F",
                                                           "lib\\libfoo.so.1F", "sub\\libdirF",
                                                           "danglingF", "replacedF", "replacedF"}));
        EXPECT_EQ(runLog(), "");
    } else {
        EXPECT_EQ(listing(m_work), (std::set<std::string>{"lib", "lib/libfoo.so.1.2", "replaced"}));
        EXPECT_EQ(runLog(),
                  "(link not made on this system) lib/libfoo.so.1\r\n"
                  "(link not made on this system) sub/libdir\r\n"
                  "(link not made on this system) dangling\r\n"
                  "(link not made on this system) replaced\r\n");
    }

    // A file entry below a link goes nowhere: the link is not followed.
    resetWork();
    PayloadBuilder through;
    through.preamble().directory("real", kTime);
    link(through, "d", "real");
    through.file("d/f.txt", "through the link", kTime).end();
    if (DirectoryHandle::makesLinks()) {
        EXPECT_FALSE(run(through));
        EXPECT_TRUE(fs::is_empty(m_work / "real"));
        EXPECT_NE(error().find("d/f.txt"), std::string::npos) << error();
    }
}

// A link whose target is absolute or climbs out of the extraction
// directory fails its entry, and the run stops there, unless the packer
// allowed such links (then it is made as it is). A link entry without a
// target is damage.
TEST_F(TreeWriterTest, LinksLeadingOutside) {
    const struct Case {
        const char* name;
        const char* target;
    } cases[] = {
        {"abs", "/etc/passwd"}, {"up", ".."},        {"d/upup", "../../x"},
        {"back", "a/../.."},    {"mixed", "a/../b"}, {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool asIs : {false, true}) {
            resetWork();
            PayloadBuilder b;
            if (asIs)
                b.preamble({{"linksAsIs", "1"}});
            else
                b.preamble();
            link(b, c.name, c.target);
            b.file("after.txt", "after", kTime).end();
            ExtractorParts ctx;
            const bool made = extract(ctx, b);
            if (asIs && *c.target) {
                EXPECT_TRUE(made) << error();
                if (DirectoryHandle::makesLinks()) {
                    EXPECT_EQ(fs::read_symlink(m_work / fs::u8path(c.name)), c.target);
                }
                continue;
            }
            EXPECT_FALSE(made);
            EXPECT_NE(error().find(*c.target ? "leads outside" : "names no target"),
                      std::string::npos)
                << error();
            EXPECT_FALSE(fs::exists(m_work / "after.txt"));
            EXPECT_FALSE(fs::is_symlink(m_work / fs::u8path(c.name)));
        }
    }
}

#ifndef _WIN32
// Recorded POSIX modes are given to files as they are made and to
// directories once they are filled, under the umask; a payload without
// modes gives the umask's defaults; a table too short for the entries is
// damage.
TEST_F(TreeWriterTest, PosixModes) {
    auto modes = [](std::initializer_list<uint16_t> list) {
        std::string value;
        for (uint16_t m : list)
            value += std::string{static_cast<char>(m & 0xFF), static_cast<char>(m >> 8)};
        return value;
    };
    auto mode = [this](const char* relative) {
        return static_cast<unsigned>(fs::symlink_status(m_work / relative).permissions()) & 0777u;
    };
    const mode_t saved = umask(022);
    PayloadBuilder b;
    b.preamble({{"posixModes", modes({0700, 0755, 0640, 0555, 0444, 07777})}})
        .directory("private", kTime)
        .file("private/run.sh", "#!/bin/sh\n", kTime)
        .file("private/data", "data", kTime)
        .directory("readonly", kTime)
        .file("readonly/f", "f", kTime)
        .file("all", "all bits", kTime)
        .end();
    ASSERT_TRUE(run(b)) << error();
    EXPECT_EQ(mode("private"), 0700u);
    EXPECT_EQ(mode("private/run.sh"), 0755u);
    EXPECT_EQ(mode("private/data"), 0640u);
    EXPECT_EQ(mode("readonly"), 0555u);
    EXPECT_EQ(mode("readonly/f"), 0444u);
    EXPECT_EQ(mode("all"), 0755u) << "set-id bits never, group and other write under the umask";
    EXPECT_EQ(readFile(m_work / "readonly" / "f"), "f");
    fs::permissions(m_work / "readonly", fs::perms::owner_all);

    resetWork();
    umask(077);
    PayloadBuilder plain;
    plain.preamble().directory("d", kTime).file("d/f", "f", kTime).end();
    ExtractorParts plainCtx;
    ASSERT_TRUE(extract(plainCtx, plain)) << error();
    EXPECT_EQ(mode("d/f"), 0600u);

    resetWork();
    PayloadBuilder shortTable;
    shortTable.preamble({{"posixModes", modes({0755})}})
        .file("a", "a", kTime)
        .file("b", "b", kTime)
        .end();
    ExtractorParts ctx;
    EXPECT_FALSE(extract(ctx, shortTable));
    EXPECT_NE(error().find("no mode for this entry"), std::string::npos) << error();
    EXPECT_FALSE(fs::exists(m_work / "b"));
    umask(saved);
}

// A payload made for the Linux program keeps the names Windows would
// change; the Windows rules still apply to one without modes.
TEST_F(TreeWriterTest, NamesOfALinuxPayloadAreKeptAsTheyAre) {
    const std::string modes = std::string("\xED\x01\xA4\x01\xA4\x01\xA4\x01", 8);
    PayloadBuilder b;
    b.preamble({{"posixModes", modes}})
        .directory("a:b", kTime)
        .file("a:b/what?<>|\"*.txt", "odd", kTime)
        .file("con", "device name elsewhere", kTime)
        .file("ends with dot.", "dot", kTime)
        .end();
    ASSERT_TRUE(run(b)) << error();
    EXPECT_EQ(readFile(m_work / "a:b" / "what?<>|\"*.txt"), "odd");
    EXPECT_EQ(readFile(m_work / "con"), "device name elsewhere");
    EXPECT_EQ(readFile(m_work / "ends with dot."), "dot");
    EXPECT_EQ(listing(m_work),
              (std::set<std::string>{"a:b", "a:b/what?<>|\"*.txt", "con", "ends with dot."}));
}
#endif

#ifdef _WIN32
// A locked target named ...Thumbs.db is skipped and extraction goes on;
// the comparison is case-sensitive, so the same name in lower case fails
// with the in-use text.
TEST_F(TreeWriterTest, LockedTargets) {
    struct Case {
        const char* name;
        bool skipped;
    } cases[] = {{"sub\\Thumbs.db", true}, {"sub\\thumbs.db", false}, {"locked.txt", false}};
    // The text the writer looks for in the system's message.
    StringBuffer message;
    ASSERT_TRUE(qv::appendSystemMessageText(message, 32));  // ERROR_SHARING_VIOLATION
    std::string sharingViolationText = message.getString();
    while (!sharingViolationText.empty() &&
           std::isspace(static_cast<unsigned char>(sharingViolationText.back())))
        sharingViolationText.pop_back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetWork();
        fs::create_directory(m_work / "sub");
        XString target;
        setPath(target, m_work / c.name);
        QuiverHandle lock;
        int errorKind = 0;
        ASSERT_TRUE(openForWrite(target, lock, errorKind, nullptr));
        PayloadBuilder b;
        b.preamble().file(c.name, "new content", kTime).file("after.txt", "after", kTime).end();
        ExtractorParts ctx;
        ctx.request.verbose = true;
        ASSERT_TRUE(ctx.runLog.create(utf8(m_logDir.path() / "run.log").c_str()));
        bool ok = extract(ctx, b);
        lock.close();
        EXPECT_EQ(ok, c.skipped);
        if (c.skipped) {
            EXPECT_EQ(runLog(),
                      std::string("(skipped)(file) ") + c.name + "\r\n(file) after.txt\r\n");
            EXPECT_EQ(readFile(m_work / "after.txt"), "after");
            EXPECT_EQ(undoRecords(), std::vector<std::string>{"after.txtF"});
        } else {
            EXPECT_EQ(runLog(), std::string("(file) ") + c.name + "\r\n");
            EXPECT_FALSE(fs::exists(m_work / "after.txt"));
            if (sharingViolationText.find("used by another process") != std::string::npos) {
                EXPECT_EQ(error(), std::string("Cannot overwrite ") + c.name +
                                       " because it is currently in use");
            } else {
                // Wine words a sharing violation differently: the log is shown.
                EXPECT_NE(error().find(sharingViolationText), std::string::npos) << error();
                EXPECT_NE(error().find(std::string("filename: ") + c.name), std::string::npos)
                    << error();
            }
        }
        EXPECT_EQ(readFile(m_work / c.name), "");
    }
}
#endif

}  // namespace
