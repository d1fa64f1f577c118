#include "extraction/UndoList.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "log/LogBase.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "request/CommandLine.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "request/SfxConfig.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

// Undo records below the scratch directory, with the library's '\'
// separators below it, and the run log they are processed with.
class UndoListTest : public ::testing::Test {
protected:
    // A path below the scratch directory.
    std::string below(const std::string& relative) const {
        return utf8(m_dir.path()) + "\\" + relative;
    }
    static std::string slashed(std::string p) {
        for (char& c : p)
            if (c == '\\') c = '/';
        return p;
    }

    void add(const std::string& relative, char type) {
        const std::string path = below(relative);
        ASSERT_TRUE(type == 'F' ? m_list.addFile(path.c_str()) : m_list.addDirectory(path.c_str()));
    }

    // Processes the list with the run log open and returns the log's text.
    std::string process() {
        EXPECT_TRUE(m_runLog.create(utf8(m_logDir / "run.log").c_str()));
        processUndoList(m_list, m_verbose, m_runLog);
        m_runLog.close();
        EXPECT_EQ(m_list.count(), 0);
        return readFile(m_logDir / "run.log");
    }

    bool exists(const std::string& relative) const { return fs::exists(m_dir / relative); }

    TempDir m_dir;
    TempDir m_logDir;
    UndoList m_list;
    bool m_verbose = false;
    RunLog m_runLog;
};

// Records are undone last first: each file before the directory that holds
// it, inner directories before outer ones. Paths are UTF-8; directory lines
// show '/'.
TEST_F(UndoListTest, VerboseUndoesLastFirst) {
    fs::create_directories(m_dir / "d/e");
    writeFile(m_dir / "d/f.txt", "f");
    writeFile(m_dir / "caf\xC3\xA9.txt", "c");
    add("d", 'D');
    add("d\\f.txt", 'F');
    add("d\\e", 'D');
    add("caf\xC3\xA9.txt", 'F');
    m_verbose = true;
    EXPECT_EQ(process(),
              "processing undo list...\r\n"
              "(deleteFile) " +
                  below("caf\xC3\xA9.txt") +
                  "\r\n"
                  "(deleteDir) " +
                  slashed(below("d\\e")) +
                  "\r\n"
                  "(deleteFile) " +
                  below("d\\f.txt") +
                  "\r\n"
                  "(deleteDir) " +
                  slashed(below("d")) + "\r\n");
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

// Verbose is read as an integer; without it only the heading is written,
// and the records are undone all the same.
TEST_F(UndoListTest, VerboseSettingDecidesTheStepLines) {
    struct Case {
        const char* value;  // null: absent
        bool verbose;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"true", false}, {" 1", false},
                          {"1", true},      {"2", true},  {"-1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        SfxConfig fresh;
        if (c.value) {
            ASSERT_TRUE(fresh.setText("Verbose", c.value));
        }
        fs::create_directory(m_dir / "d");
        writeFile(m_dir / "d/f.txt", "f");
        writeFile(m_dir / "kept.txt", "k");
        add("d", 'D');
        add("d\\f.txt", 'F');
        add("missing", 'D');  // fails
        ASSERT_TRUE(m_runLog.create(utf8(m_logDir / "run.log").c_str()));
        RunRequest request;
        readRunRequest(fresh, CommandLineOptions(), request);
        processUndoList(m_list, request.verbose, m_runLog);
        m_runLog.close();
        EXPECT_EQ(m_list.count(), 0);
        const std::string steps = "(deleteDir) " + slashed(below("missing")) + "\r\n" +
                                  "(failedToDelete) " + slashed(below("missing")) + "\r\n" +
                                  "(deleteFile) " + below("d\\f.txt") + "\r\n" + "(deleteDir) " +
                                  slashed(below("d")) + "\r\n";
        EXPECT_EQ(readFile(m_logDir / "run.log"),
                  "processing undo list...\r\n" + (c.verbose ? steps : ""));
        EXPECT_FALSE(exists("d"));
        EXPECT_TRUE(exists("kept.txt"));
    }
}

TEST_F(UndoListTest, EmptyListWritesOnlyTheHeading) {
    m_verbose = true;
    EXPECT_EQ(process(), "processing undo list...\r\n");
}

// A directory with contents stays; a file that is already gone counts as
// deleted. The directory's contents were never recorded, like parents
// made on the way to a file.
TEST_F(UndoListTest, NonEmptyDirectoryStays) {
    fs::create_directory(m_dir / "d");
    writeFile(m_dir / "d/f.txt", "f");
    add("d", 'D');
    add("gone.txt", 'F');
    m_verbose = true;
    EXPECT_EQ(process(),
              "processing undo list...\r\n"
              "(deleteFile) " +
                  below("gone.txt") +
                  "\r\n"
                  "(deleteDir) " +
                  slashed(below("d")) +
                  "\r\n"
                  "(failedToDelete) " +
                  slashed(below("d")) + "\r\n");
    EXPECT_EQ(readFile(m_dir / "d/f.txt"), "f");
}

// A file recorded without its directory leaves the empty directory behind.
TEST_F(UndoListTest, UnrecordedParentStays) {
    fs::create_directory(m_dir / "d");
    writeFile(m_dir / "d/f.txt", "f");
    add("d\\f.txt", 'F');
    process();
    EXPECT_FALSE(exists("d/f.txt"));
    EXPECT_TRUE(fs::is_directory(m_dir / "d"));
    EXPECT_TRUE(fs::is_empty(m_dir / "d"));
}

// Without an open run log the records are undone silently.
TEST_F(UndoListTest, ClosedRunLogStillUndoes) {
    fs::create_directory(m_dir / "d");
    writeFile(m_dir / "d/f.txt", "f");
    add("d", 'D');
    add("d\\f.txt", 'F');
    m_verbose = true;
    processUndoList(m_list, m_verbose, m_runLog);
    EXPECT_EQ(m_list.count(), 0);
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
    EXPECT_TRUE(fs::is_empty(m_logDir.path()));
}

// Records relative to a base directory are removed through its handle,
// component by component: a link planted where a recorded directory was
// is not followed, so nothing outside is removed; the link itself stays
// (it is not the directory recorded).
TEST_F(UndoListTest, RelativeRecordsNeverFollowLinks) {
    TempDir outside;
    writeFile(outside.path() / "f.txt", "outside");
    fs::create_directory(m_dir / "d");
    writeFile(m_dir / "d/f.txt", "f");
    writeFile(m_dir / "top.txt", "t");
    XString basePath;
    setPath(basePath, m_dir.path());
    DirectoryHandle base;
    ASSERT_TRUE(base.open(basePath, nullptr));
    UndoList list(&base);
    ASSERT_TRUE(list.addDirectory("d"));
    ASSERT_TRUE(list.addFile("d\\f.txt"));
    ASSERT_TRUE(list.addDirectory("l"));
    ASSERT_TRUE(list.addFile("l\\f.txt"));
    ASSERT_TRUE(list.addFile("top.txt"));
#ifndef _WIN32
    fs::create_directory_symlink(outside.path(), m_dir / "l");
#endif
    m_verbose = true;
    ASSERT_TRUE(m_runLog.create(utf8(m_logDir / "run.log").c_str()));
    processUndoList(list, m_verbose, m_runLog);
    m_runLog.close();
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(exists("d"));
    EXPECT_FALSE(exists("top.txt"));
    EXPECT_EQ(readFile(outside.path() / "f.txt"), "outside");
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(m_dir / "l"));
    EXPECT_EQ(readFile(m_logDir / "run.log"),
              "processing undo list...\r\n"
              "(deleteFile) top.txt\r\n"
              "(deleteFile) l\\f.txt\r\n"
              "(failedToDelete) l\\f.txt\r\n"
              "(deleteDir) l\r\n"
              "(failedToDelete) l\r\n"
              "(deleteFile) d\\f.txt\r\n"
              "(deleteDir) d\r\n");
#endif
}

#ifdef _WIN32
// A file that is open without sharing cannot be deleted on Windows; its
// directory stays with it. POSIX lets an open file go.
TEST_F(UndoListTest, FileHeldOpenIsReported) {
    fs::create_directory(m_dir / "d");
    add("d", 'D');
    add("d\\held.txt", 'F');
    XString path;
    path.setFromUtf8(below("d\\held.txt").c_str());
    int errorKind = 0;
    LogNull log;
    QuiverHandle* held = openForWrite(path, errorKind, &log);
    ASSERT_NE(held, nullptr);
    m_verbose = true;
    const std::string text = process();
    delete held;
    EXPECT_EQ(text,
              "processing undo list...\r\n"
              "(deleteFile) " +
                  below("d\\held.txt") +
                  "\r\n"
                  "(failedToDelete) " +
                  below("d\\held.txt") +
                  "\r\n"
                  "(deleteDir) " +
                  slashed(below("d")) +
                  "\r\n"
                  "(failedToDelete) " +
                  slashed(below("d")) + "\r\n");
    EXPECT_TRUE(exists("d/held.txt"));
}
#endif

}  // namespace
