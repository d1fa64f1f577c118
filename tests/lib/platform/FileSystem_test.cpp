/*
 * Tests the directory and file helpers. ensureDirectory creates missing levels and appends each
 * one it made to a caller's list, as a heap StringBuffer in backslash form; OwnedList frees them.
 * Failures log a fixed message with the offending path. UNC paths are walked from below the share,
 * so server and share are never created. Other tests check existence and attribute queries with
 * their error codes, create, remove and delete around the read-only bit, and temporary names built
 * from a base plus four random letters or digits before the extension.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "LogSearch.h"
#include "TempDir.h"
#include "base/ExtPtrArray.h"
#include "log/Logger.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

// Converts a path to UTF-8 and turns every forward slash into a backslash, the form the helpers
// record and log.
std::string backslashed(const fs::path& p) {
    std::string s = utf8(p);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// Copies the text of each StringBuffer in the list, in order.
std::vector<std::string> entries(const ExtPtrArray& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(static_cast<StringBuffer*>(list.itemAt(i))->getString());
    return out;
}

// Deletes each StringBuffer in the list when it goes out of scope, since the test owns what
// ensureDirectory appended.
struct OwnedList : ExtPtrArray {
    ~OwnedList() {
        for (int i = 0; i < count(); ++i) delete static_cast<StringBuffer*>(itemAt(i));
    }
};

TEST(FileSystem, EnsureDirectoryRecordsWhatItCreatedInOrder) {
    TempDir dir;
    fs::create_directory(dir / "t");
    XString path;
    setPath(path, dir / "t/a/b");
    OwnedList created;
    // Only t exists, so a and b are created and recorded parent first.
    ASSERT_TRUE(ensureDirectory(path, &created, nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "t/a/b"));
    EXPECT_EQ(entries(created),
              (std::vector<std::string>{backslashed(dir / "t/a"), backslashed(dir / "t/a/b")}));
    // A second call on an existing path adds nothing: the count stays at 2.
    ASSERT_TRUE(ensureDirectory(path, &created, nullptr));
    EXPECT_EQ(created.count(), 2);

    XString leaf;
    setPath(leaf, dir / "t/a/b/c");
    // Only the new leaf c is created and appended, making three entries.
    ASSERT_TRUE(ensureDirectory(leaf, &created, nullptr));
    EXPECT_EQ(entries(created).back(), backslashed(dir / "t/a/b/c"));
    XString blank;
    blank.setFromUtf8("  ");
    // A path of blanks succeeds and records nothing.
    EXPECT_TRUE(ensureDirectory(blank, &created, nullptr));
    EXPECT_EQ(created.count(), 3);
}

TEST(FileSystem, EnsureDirectoryBelowAFileFails) {
    TempDir dir;
    fs::create_directory(dir / "t");
    writeFile(dir / "t/f.txt", "x");
    XString path;
    setPath(path, dir / "t/f.txt/x");
    Logger log;
    OwnedList created;
    // Creating x below a regular file fails, and nothing is recorded.
    EXPECT_FALSE(ensureDirectory(path, &created, &log));
    EXPECT_EQ(logsearch::errors(log).back(), "Cannot ensure directory existence");
    EXPECT_EQ(logsearch::data(log, "path"), backslashed(dir / "t/f.txt/x"));
    EXPECT_TRUE(logsearch::hasData(log, "errorMsg"));
    EXPECT_EQ(created.count(), 0);
}

#ifndef _WIN32
// A current directory that has been removed refuses new entries; Windows
// does not let a current directory be removed, so this runs natively.
TEST(FileSystem, EnsureDirectoryOfOneUncreatableComponentFails) {
    TempDir dir;
    fs::path previous = fs::current_path();
    fs::create_directory(dir / "gone");
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    XString path;
    path.setFromUtf8("single");
    Logger log;
    // A one-component relative path in the removed current directory cannot be created.
    bool ok = ensureDirectory(path, nullptr, &log);
    // Restores the current directory before the checks so that later tests do not run inside the
    // removed one.
    fs::current_path(previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(logsearch::errors(log),
              std::vector<std::string>{"Cannot ensure directory existence"});
    EXPECT_EQ(logsearch::data(log, "path"), "single");
}
#endif

#ifndef _WIN32
// Server shares are reached natively as '//server/share', which the system
// takes as '/server/share'; Wine offers no shares, so this runs natively.
// Server and share are the first two levels of the temporary directory.
TEST(FileSystem, EnsureDirectoryWalksUncPathsFromBelowTheShare) {
    TempDir dir;
    // For example, with a temporary directory of /tmp/abc, local is \tmp\abc. share is then
    // \\tmp\abc, meaning server tmp and share abc, and longShare is \\?\UNC\tmp\abc.
    const std::string local = backslashed(dir.path());
    // Exactly two levels are needed so that server and share together cover the whole temporary
    // directory.
    if (std::count(local.begin(), local.end(), '\\') != 2)
        GTEST_SKIP() << "not two levels: " << local;
    const std::string share = "\\" + local;
    const std::string longShare = "\\\\?\\UNC" + local;
    struct Case {
        std::string path;
        bool ok;
        std::vector<std::string> created;
        std::string failedPath;
    } cases[] = {
        {share + "\\a\\b", true, {share + "\\a", share + "\\a\\b"}, ""},
        {longShare + "\\c\\d", true, {longShare + "\\c", longShare + "\\c\\d"}, ""},
        // The share is not created by the walk.
        {share + "-missing\\a\\b", false, {}, share + "-missing\\a"},
        // A drive behind the share is skipped too.
        {share + "\\d:\\a\\b", false, {}, share + "\\d:\\a"},
    };
    // Each path is checked for its recorded list and, on failure, for the logged path where the
    // walk stopped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        XString path;
        path.setFromUtf8(c.path.c_str());
        Logger log;
        OwnedList created;
        EXPECT_EQ(ensureDirectory(path, &created, &log), c.ok);
        EXPECT_EQ(entries(created), c.created);
        if (!c.ok) {
            EXPECT_EQ(logsearch::errors(log).back(), "Cannot ensure directory existence");
            EXPECT_EQ(logsearch::data(log, "path"), c.failedPath);
        }
    }
    // Both share forms reach the same real temporary directory, so a/b and c/d exist under it.
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
    EXPECT_TRUE(fs::is_directory(dir / "c/d"));
    EXPECT_FALSE(fs::exists(dir.path().string() + "-missing"));
    EXPECT_FALSE(fs::exists(dir / "d:"));
}
#endif

TEST(FileSystem, EnsureParentDirectory) {
    TempDir dir;
    XString file;
    setPath(file, dir / "p/q/file.txt");
    StringBuffer scratch;
    // scratch receives the parent directory in backslash form.
    ASSERT_TRUE(ensureParentDirectory(&file, scratch, nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "p/q"));
    EXPECT_EQ(std::string(scratch.getString()), backslashed(dir / "p/q"));
    XString bare;
    bare.setFromUtf8("file.txt");
    // A bare name has no parent to create and succeeds.
    EXPECT_TRUE(ensureParentDirectory(&bare, scratch, nullptr));
    Logger log;
    // A null path fails and logs No filePath.
    EXPECT_FALSE(ensureParentDirectory(nullptr, scratch, &log));
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"No filePath"});
}

TEST(FileSystem, ExistenceAndAttributes) {
    TempDir dir;
    writeFile(dir / "f", "x");
    XString file, missing, deep, empty;
    setPath(file, dir / "f");
    setPath(missing, dir / "missing");
    setPath(deep, dir / "missing/deeper");
    EXPECT_TRUE(fileExists(file, nullptr));
    Logger log;
    // A missing file gives false and logs the raw Windows error.
    EXPECT_FALSE(fileExists(missing, &log));
    EXPECT_TRUE(logsearch::hasData(log, "WindowsError"));
    EXPECT_FALSE(fileExists(deep, nullptr));
    EXPECT_FALSE(fileExists(empty, nullptr));

    uint32_t attributes = 0, code = 0;
    EXPECT_FALSE(getFileAttributes(missing, attributes, code, nullptr));
    // On failure, the attributes are all ones, and code is 2 for a missing file and 3 for a
    // missing parent.
    EXPECT_EQ(attributes, 0xFFFFFFFFu);
    EXPECT_EQ(code, 2u);
    EXPECT_FALSE(getFileAttributes(deep, attributes, code, nullptr));
    EXPECT_EQ(code, 3u);
    Logger emptyLog;
    // An empty name fails and logs a message of its own.
    EXPECT_FALSE(getFileAttributes(empty, attributes, code, &emptyLog));
    EXPECT_EQ(logsearch::errors(emptyLog),
              std::vector<std::string>{"GetAttributes: filename is empty"});
    XString d;
    setPath(d, dir.path());
    ASSERT_TRUE(getFileAttributes(d, attributes, code, nullptr));
    // 0x10 is set for the directory and clear for the file.
    EXPECT_TRUE(attributes & 0x10);
    ASSERT_TRUE(getFileAttributes(file, attributes, code, nullptr));
    EXPECT_FALSE(attributes & 0x10);
}

TEST(FileSystem, CreateRemoveAndDelete) {
    TempDir dir;
    XString sub;
    setPath(sub, dir / "sub");
    ASSERT_TRUE(createDirectory(sub, nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    Logger again;
    // Creating an existing directory again fails and logs errorMsg.
    EXPECT_FALSE(createDirectory(sub, &again));
    EXPECT_FALSE(logsearch::data(again, "errorMsg").empty());
    writeFile(dir / "sub/f", "x");
    Logger notEmpty;
    // A non-empty directory cannot be removed.
    EXPECT_FALSE(removeDirectory(sub, &notEmpty));
    EXPECT_TRUE(logsearch::hasData(notEmpty, "WindowsErrorCode"));

    XString file;
    setPath(file, dir / "sub/f");
    EXPECT_TRUE(deleteFile(file, nullptr));
    EXPECT_FALSE(fs::exists(dir / "sub/f"));
    Logger gone;
    EXPECT_TRUE(deleteFile(file, &gone));  // nothing to delete is fine
    // The path is still logged under failedToDeleteFilepath, in backslash form.
    EXPECT_EQ(logsearch::data(gone, "failedToDeleteFilepath"), backslashed(dir / "sub/f"));
    writeFile(dir / "sub/g", "x");
    EXPECT_TRUE(deleteFileUtf8(utf8(dir / "sub/g").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(dir / "sub/g"));
    writeFile(dir / "sub/h", "x");
    EXPECT_TRUE(deleteFileAnsi(utf8(dir / "sub/h").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(dir / "sub/h"));

    writeFile(dir / "sub/ro", "x");
    XString ro;
    setPath(ro, dir / "sub/ro");
    ASSERT_TRUE(setFileAttributes(ro, 0x1));
    EXPECT_FALSE(deleteFile(ro, nullptr));  // the read-only attribute protects it
    EXPECT_TRUE(fs::exists(dir / "sub/ro"));
    // Setting 0x80 replaces the attributes and so clears read-only, after which deletion works.
    ASSERT_TRUE(setFileAttributes(ro, 0x80));
    EXPECT_TRUE(deleteFile(ro, nullptr));

    EXPECT_TRUE(removeDirectory(sub, nullptr));
    EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(FileSystem, TemporaryNames) {
    TempDir dir;
    // The patterns encode these rules. A base without an extension gets .tmp, and a base with
    // several dots splits at the last one, so a.b.c gives a.b_XXXX.c. An empty base becomes x.
    // Each name adds an underscore and four capitals or digits.
    struct Case {
        const char* base;
        const char* pattern;
    } cases[] = {
        {"data", R"(data_[A-Z0-9]{4}\.tmp)"},
        {"a.b.c", R"(a\.b_[A-Z0-9]{4}\.c)"},
        {"", R"(x_[A-Z0-9]{4}\.tmp)"},
        {"report.txt", R"(report_[A-Z0-9]{4}\.txt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        XString base, inTemp, inDir, d;
        base.setFromUtf8(c.base);
        ASSERT_TRUE(makeTempFilePath(base, inTemp, nullptr));
        std::string t = inTemp.getUtf8();
        // Keeps only the name after the last slash or backslash.
        std::string name = t.substr(t.find_last_of("\\/") + 1);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << t;

        // The directory is given with a trailing forward slash.
        d.setFromUtf8((utf8(dir.path()) + "/").c_str());
        ASSERT_TRUE(makeTempFilePathInDir(d, base, inDir, nullptr));
        std::string s = inDir.getUtf8();
        // The result holds backslashes only and begins with the directory and a backslash.
        EXPECT_EQ(s.find('/'), std::string::npos) << s;
        EXPECT_EQ(s.rfind(backslashed(dir.path()) + "\\", 0), 0u) << s;
        EXPECT_TRUE(std::regex_match(s.substr(s.find_last_of('\\') + 1), std::regex(c.pattern)))
            << s;
        // Only a name is produced; no file exists at it yet.
        EXPECT_FALSE(fs::exists(systemPath(s)));
    }
}

// A name that Windows refuses ('|') and that is longer than a directory
// entry may be draws an error other than "not found", so every candidate
// counts as taken: the search must give up rather than draw names for ever.
TEST(FileSystem, TemporaryNameGivesUpWhenEveryCandidateIsTaken) {
    TempDir dir;
    XString d, base, result;
    setPath(d, dir.path());
    base.setFromUtf8(("|" + std::string(300, 'n') + ".tmp").c_str());
    result.setFromUtf8("previous");
    EXPECT_FALSE(makeTempFilePathInDir(d, base, result, nullptr));
    // On failure the result is cleared rather than left as previous.
    EXPECT_TRUE(result.isEmpty());
    EXPECT_FALSE(makeTempFilePath(base, result, nullptr));
    EXPECT_TRUE(result.isEmpty());
}

}  // namespace
