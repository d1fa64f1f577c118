#include "request/RunLog.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Makes dir the current directory for a scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& dir) : m_previous(fs::current_path()) {
        fs::current_path(dir);
    }
    ~CurrentDirectory() { fs::current_path(m_previous); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path m_previous;
};

// Binary mode: CR LF and a bare LF arrive as written, and writeText does no
// formatting.
TEST(RunLog, CreateTruncatesAndWritesBytesAsGiven) {
    TempDir dir;
    writeFile(dir / "run.log", "earlier run\r\n");
    RunLog log;
    ASSERT_TRUE(log.create(utf8(dir / "run.log").c_str()));
    EXPECT_TRUE(log.isOpen());
    EXPECT_EQ(log.path(), utf8(dir / "run.log"));
    log.write("exitCode = %d\r\n", -3);
    log.write("[%s]\n", "a\xE9");
    log.writeText("100% %d %s\r\n");
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(readFile(dir / "run.log"), "exitCode = -3\r\n[a\xE9]\n100% %d %s\r\n");
}

// Each reopening puts what was written so far on disk and appends.
TEST(RunLog, ReopenAppendsThePointLine) {
    TempDir dir;
    RunLog log;
    ASSERT_TRUE(log.create(utf8(dir / "run.log").c_str()));
    log.write("Initialization finished.\r\n");
    log.reopen(1);
    EXPECT_TRUE(log.isOpen());
    EXPECT_EQ(readFile(dir / "run.log").substr(0, 26), "Initialization finished.\r\n");
    log.reopen(7);
    log.write("exitCode = %d\r\n", 0);
    log.close();
    EXPECT_EQ(readFile(dir / "run.log"),
              "Initialization finished.\r\nLog opened from internal point 1\r\n"
              "Log opened from internal point 7\r\nexitCode = 0\r\n");
}

TEST(RunLog, ClosedLogWritesNothing) {
    TempDir dir;
    RunLog neverOpened;
    neverOpened.write("x %d\r\n", 1);
    neverOpened.writeText("x");
    neverOpened.reopen(2);
    EXPECT_FALSE(neverOpened.isOpen());

    // An uncreatable path leaves the log closed, the path remembered.
    const std::string missing = utf8(dir / "missing" / "run.log");
    RunLog uncreatable;
    EXPECT_FALSE(uncreatable.create(missing.c_str()));
    EXPECT_FALSE(uncreatable.isOpen());
    EXPECT_EQ(uncreatable.path(), missing);
    uncreatable.reopen(2);
    EXPECT_FALSE(uncreatable.isOpen());

    // After close, a reopening does not bring the log back.
    RunLog closed;
    ASSERT_TRUE(closed.create(utf8(dir / "run.log").c_str()));
    closed.write("kept\r\n");
    closed.close();
    closed.reopen(3);
    closed.write("lost\r\n");
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(readFile(dir / "run.log"), "kept\r\n");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A new create closes the previous file; both keep what they received.
TEST(RunLog, CreateAgainMovesToTheNewFile) {
    TempDir dir;
    RunLog log;
    ASSERT_TRUE(log.create(utf8(dir / "a.log").c_str()));
    log.write("to a\r\n");
    ASSERT_TRUE(log.create(utf8(dir / "b.log").c_str()));
    log.write("to b\r\n");
    log.reopen(4);
    log.close();
    EXPECT_EQ(readFile(dir / "a.log"), "to a\r\n");
    EXPECT_EQ(readFile(dir / "b.log"), "to b\r\nLog opened from internal point 4\r\n");
}

// A relative path is resolved at every opening, so a reopening after the
// current directory changed continues in the new directory.
TEST(RunLog, RelativePathFollowsTheCurrentDirectory) {
    TempDir first, second;
    RunLog log;
    {
        CurrentDirectory in(first.path());
        ASSERT_TRUE(log.create("run.log"));
        log.write("before\r\n");
    }
    {
        CurrentDirectory in(second.path());
        log.reopen(5);
        log.write("after\r\n");
        log.close();
    }
    EXPECT_EQ(readFile(first / "run.log"), "before\r\n");
    EXPECT_EQ(readFile(second / "run.log"), "Log opened from internal point 5\r\nafter\r\n");
}

// A reopening that fails ends run logging for good, even when the path
// would open again later.
TEST(RunLog, FailedReopenEndsLogging) {
    TempDir first, second;
    fs::create_directory(first / "sub");
    RunLog log;
    CurrentDirectory in(first.path());
    ASSERT_TRUE(log.create("sub/run.log"));
    log.write("before\r\n");
    fs::current_path(second.path());  // no "sub" here
    log.reopen(2);
    EXPECT_FALSE(log.isOpen());
    log.write("lost\r\n");
    fs::current_path(first.path());
    log.reopen(3);
    log.write("lost too\r\n");
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(readFile(first / "sub" / "run.log"), "before\r\n");
    EXPECT_TRUE(fs::is_empty(second.path()));
}

}  // namespace
