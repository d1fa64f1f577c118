#include "platform/DirectoryHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "LogSearch.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "platform/FileOpen.h"
#include "platform/FilePaths.h"
#include "platform/FileSystem.h"
#include "platform/FileTimeValue.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemRandom.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

// The system's codes for what the operations report.
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kDirNotEmpty = 145;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kHidden = 0x2;

bool openAt(DirectoryHandle& h, const fs::path& p, LogBase* log = nullptr) {
    XString path;
    setPath(path, p);
    return h.open(path, log);
}

std::string shownPath(const DirectoryHandle& h) {
    XString out;
    return h.getPath(out) ? out.getUtf8() : std::string();
}

bool writeText(QuiverHandle& h, const std::string& s) {
    return h.writeBytes(s.data(), s.size(), nullptr, nullptr);
}

uint32_t attributesOf(const fs::path& p) {
    XString path;
    setPath(path, p);
    uint32_t attributes = 0, code = 0;
    EXPECT_TRUE(getFileAttributes(path, attributes, code, nullptr)) << utf8(p);
    return attributes;
}

// Everything below root: relative path -> content, or "<dir>".
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = utf8(fs::relative(e.path(), root));
        out[rel] = e.is_directory() ? "<dir>" : readFile(e.path());
    }
    return out;
}

// Puts the process's current directory back when the test is done.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() : m_saved(fs::current_path()) {}
    ~CurrentDirectoryKeeper() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

// Scripted random bytes in place of the system's source while alive; the
// source fails once the script is used up.
class ScriptedRandom {
public:
    explicit ScriptedRandom(std::vector<uint8_t> bytes, bool repeat = false) {
        s_bytes = std::move(bytes);
        s_repeat = repeat;
        s_next = 0;
        s_calls = 0;
        qv::setRandomSource(next);
    }
    ~ScriptedRandom() { qv::setRandomSource(nullptr); }
    static int calls() { return s_calls; }

private:
    static bool next(int n, void* buffer) {
        ++s_calls;
        if (s_repeat) s_next = 0;
        if (s_next + static_cast<size_t>(n) > s_bytes.size()) return false;
        std::memcpy(buffer, s_bytes.data() + s_next, static_cast<size_t>(n));
        s_next += static_cast<size_t>(n);
        return true;
    }
    static inline std::vector<uint8_t> s_bytes;
    static inline bool s_repeat = false;
    static inline size_t s_next = 0;
    static inline int s_calls = 0;
};

#ifdef _WIN32
// The SIDs (as text) that the access list of p grants anything to.
std::set<std::string> grantees(const fs::path& p) {
    std::set<std::string> out;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(p.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no access list for " << utf8(p);
        return out;
    }
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        char* text = nullptr;
        if (ConvertSidToStringSidA(&ace->SidStart, &text)) {
            out.insert(text);
            LocalFree(text);
        }
    }
    LocalFree(sd);
    return out;
}

std::string processUserSid() {
    HANDLE token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<uint8_t> info(512);
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, info.data(), 512, &size));
    CloseHandle(token);
    char* text = nullptr;
    std::string sid;
    if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    return sid;
}
#endif

// Whether what was made privately is its owner's alone: natively by its
// mode, on Windows by whom its access list lets in.
void expectPrivate(const fs::path& p, bool privateToUser, bool directory) {
    SCOPED_TRACE(utf8(p));
#ifdef _WIN32
    (void)directory;
    const std::set<std::string> users = grantees(p);
    const std::set<std::string> ownerAndSystem = {processUserSid(), "S-1-5-18"};
    if (privateToUser) {
        EXPECT_EQ(users, ownerAndSystem);
    } else {
        bool someoneElse = false;
        for (const std::string& sid : users) someoneElse |= ownerAndSystem.count(sid) == 0;
        EXPECT_TRUE(someoneElse);
    }
#else
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    const mode_t expected = privateToUser ? (directory ? 0700 : 0600) : (directory ? 0777 : 0666);
    EXPECT_EQ(st.st_mode & 07777, expected);
#endif
}

TEST(DirectoryHandle, OpensADirectoryAndShowsItsPath) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    DirectoryHandle h;
    EXPECT_FALSE(h.isOpen());
    ASSERT_TRUE(openAt(h, dir / "sub"));
    EXPECT_TRUE(h.isOpen());
    const std::string shown = shownPath(h);
    // A path on a drive shows without the long-path prefix.
    EXPECT_NE(shown.rfind("\\\\?\\", 0), 0u) << shown;
    EXPECT_EQ(shown.find('/'), std::string::npos) << shown;
    EXPECT_TRUE(fs::equivalent(systemPath(shown), dir / "sub")) << shown;

    h.close();
    EXPECT_FALSE(h.isOpen());
    XString out;
    EXPECT_FALSE(h.getPath(out));
}

TEST(DirectoryHandle, RelativeAndEmptyPathsStartAtTheCurrentDirectory) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    CurrentDirectoryKeeper keeper;
    fs::current_path(dir.path());
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {{"sub", "sub"}, {"", "."}, {"sub/..", "."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DirectoryHandle h;
        XString path;
        path.setFromUtf8(c.path);
        ASSERT_TRUE(h.open(path, nullptr));
        EXPECT_TRUE(fs::equivalent(systemPath(shownPath(h)), dir / c.expected));
    }
}

TEST(DirectoryHandle, OpenRefusesWhatIsNotAnExistingDirectory) {
    TempDir dir;
    writeFile(dir / "file", "x");
    struct Case {
        const char* name;
        uint32_t error;  // 0: whichever the system reports
    } cases[] = {{"missing", kFileNotFound}, {"no/such/dir", 0}, {"file", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryHandle h;
        Logger log;
        EXPECT_FALSE(openAt(h, dir / c.name, &log));
        EXPECT_FALSE(h.isOpen());
        EXPECT_NE(h.lastError(), 0u);
        if (c.error) {
            EXPECT_EQ(h.lastError(), c.error);
        }
        EXPECT_EQ(logsearch::errors(log).size(), 1u);
        EXPECT_EQ(logsearch::data(log, "name"), utf8(dir / c.name));
        EXPECT_TRUE(logsearch::hasData(log, "WindowsError"));
    }
    EXPECT_EQ(readFile(dir / "file"), "x");
}

TEST(DirectoryHandle, MakesChildrenAndSaysWhetherItDid) {
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    const std::string omega = std::string("d") + "\xce\xa9";  // not in the ANSI code page
    for (const std::string& name : {std::string("a"), omega}) {
        SCOPED_TRACE(name);
        DirectoryHandle child;
        bool created = false;
        ASSERT_TRUE(root.openChild(name.c_str(), true, false, child, created, nullptr));
        EXPECT_TRUE(created);
        EXPECT_TRUE(child.isOpen());
        EXPECT_TRUE(fs::is_directory(dir / name));
        EXPECT_TRUE(fs::equivalent(systemPath(shownPath(child)), dir / name));

        // Made through the child, it appears below the child's name.
        DirectoryHandle grandchild;
        ASSERT_TRUE(child.openChild("b", true, false, grandchild, created, nullptr));
        EXPECT_TRUE(created);
        EXPECT_TRUE(fs::is_directory(dir / name / "b"));

        for (bool create : {true, false}) {
            DirectoryHandle again;
            created = true;
            ASSERT_TRUE(root.openChild(name.c_str(), create, false, again, created, nullptr));
            EXPECT_FALSE(created);
            EXPECT_EQ(shownPath(again), shownPath(child));
        }
    }

    DirectoryHandle missing;
    bool created = true;
    Logger log;
    EXPECT_FALSE(root.openChild("missing", false, false, missing, created, &log));
    EXPECT_FALSE(created);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(root.lastError(), kFileNotFound);
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Cannot open the directory"});
    EXPECT_EQ(logsearch::data(log, "name"), "missing");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DirectoryHandle, AFileInTheWayOfAChildIsRefused) {
    TempDir dir;
    writeFile(dir / "f", "content");
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    for (bool create : {false, true}) {
        SCOPED_TRACE(create);
        DirectoryHandle child;
        bool created = true;
        Logger log;
        EXPECT_FALSE(root.openChild("f", create, false, child, created, &log));
        EXPECT_FALSE(created);
        EXPECT_FALSE(child.isOpen());
        EXPECT_EQ(root.lastError(), kAccessDenied);
        EXPECT_EQ(logsearch::errors(log),
                  std::vector<std::string>{"A file is in the way of the directory"});
        EXPECT_EQ(logsearch::data(log, "name"), "f");
        EXPECT_EQ(readFile(dir / "f"), "content");
    }
}

TEST(DirectoryHandle, TakeFromMovesTheDirectory) {
    TempDir dir;
    DirectoryHandle a, b;
    ASSERT_TRUE(openAt(a, dir.path()));
    const std::string shown = shownPath(a);
    b.takeFrom(a);
    EXPECT_FALSE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    EXPECT_EQ(shownPath(b), shown);
    b.takeFrom(b);
    ASSERT_TRUE(b.isOpen());
    DirectoryHandle child;
    bool created;
    ASSERT_TRUE(b.openChild("c", true, false, child, created, nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "c"));
}

// What a test puts at a file's name before createFile.
enum class InTheWay { kNothing, kFile, kReadOnlyFile, kFileWithSecondName };

TEST(DirectoryHandle, CreateFileMakesANewFileWhateverFileWasThere) {
    struct Case {
        const char* what;
        InTheWay before;
    } cases[] = {{"nothing", InTheWay::kNothing},
                 {"a file", InTheWay::kFile},
                 {"a read-only file", InTheWay::kReadOnlyFile},
                 {"a file with a second name", InTheWay::kFileWithSecondName}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.before != InTheWay::kNothing) writeFile(dir / "f.txt", "old content");
        if (c.before == InTheWay::kReadOnlyFile) {
            XString path;
            setPath(path, dir / "f.txt");
            ASSERT_TRUE(setFileAttributes(path, kReadOnly));
        }
        if (c.before == InTheWay::kFileWithSecondName)
            fs::create_hard_link(dir / "f.txt", dir / "second.txt");

        DirectoryHandle root;
        ASSERT_TRUE(openAt(root, dir.path()));
        {
            QuiverHandle file;
            ASSERT_TRUE(
                root.createFile("f.txt", DirectoryHandle::kDefaultFileMode, false, file, nullptr));
            EXPECT_TRUE(file.isOpen());
            EXPECT_TRUE(writeText(file, "new"));
        }
        EXPECT_EQ(readFile(dir / "f.txt"), "new");
        EXPECT_FALSE(attributesOf(dir / "f.txt") & kReadOnly);
        // Nothing was written into the old file: its other name keeps it.
        if (c.before == InTheWay::kFileWithSecondName) {
            EXPECT_EQ(readFile(dir / "second.txt"), "old content");
        }
    }
}

TEST(DirectoryHandle, CreateFileRefusesADirectoryInTheWay) {
    TempDir dir;
    fs::create_directory(dir / "empty");
    fs::create_directory(dir / "full");
    writeFile(dir / "full" / "keep.txt", "kept");
    const auto before = tree(dir.path());
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    for (const char* name : {"empty", "full"}) {
        SCOPED_TRACE(name);
        QuiverHandle file;
        Logger log;
        EXPECT_FALSE(root.createFile(name, DirectoryHandle::kDefaultFileMode, false, file, &log));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(root.lastError(), kAccessDenied);
        EXPECT_EQ(logsearch::errors(log),
                  std::vector<std::string>{"A directory is in the way of the file"});
    }
    EXPECT_EQ(tree(dir.path()), before);
}

TEST(DirectoryHandle, RemovesFilesAndEmptyDirectories) {
    enum Kind { kNone, kFile, kReadOnlyFile, kEmptyDir, kFullDir };
    struct Case {
        const char* what;
        Kind there;
        bool asDirectory;  // removeDirectory, else removeFile
        bool removed;      // false: refused, and it stays
        uint32_t error;    // when refused; 0: whichever the system reports
    } cases[] = {
        {"a file", kFile, false, true, 0},
        {"a read-only file", kReadOnlyFile, false, true, 0},
        {"no file", kNone, false, true, 0},
        {"a directory, as a file", kEmptyDir, false, false, kAccessDenied},
        {"an empty directory", kEmptyDir, true, true, 0},
        {"no directory", kNone, true, true, 0},
        {"a directory with a file in it", kFullDir, true, false, kDirNotEmpty},
        {"a file, as a directory", kFile, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path target = dir / "x";
        if (c.there == kFile || c.there == kReadOnlyFile) writeFile(target, "data");
        if (c.there == kReadOnlyFile) {
            XString path;
            setPath(path, target);
            ASSERT_TRUE(setFileAttributes(path, kReadOnly));
        }
        if (c.there == kEmptyDir || c.there == kFullDir) fs::create_directory(target);
        if (c.there == kFullDir) writeFile(target / "inside", "i");
        const auto before = tree(dir.path());

        DirectoryHandle root;
        ASSERT_TRUE(openAt(root, dir.path()));
        Logger log;
        const bool ok =
            c.asDirectory ? root.removeDirectory("x", &log) : root.removeFile("x", &log);
        EXPECT_EQ(ok, c.removed);
        if (c.removed) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            EXPECT_TRUE(logsearch::errors(log).empty());
        } else {
            EXPECT_EQ(tree(dir.path()), before);
            EXPECT_EQ(logsearch::errors(log).size(), 1u);
            EXPECT_EQ(logsearch::data(log, "name"), "x");
            if (c.error) {
                EXPECT_EQ(root.lastError(), c.error);
            }
        }
    }
}

TEST(DirectoryHandle, TimesSetThroughTheHandleReadBack) {
    TempDir dir;
    fs::create_directory(dir / "d");
    writeFile(dir / "f", "x");
    FileTimeValue when;
    when.seconds = 1000000000;  // September 2001
    {
        DirectoryHandle d;
        ASSERT_TRUE(openAt(d, dir / "d"));
        ASSERT_TRUE(d.setTimes(when, nullptr));
    }
    // A file given the same time through its own handle shows the same.
    XString filePath, dirPath;
    setPath(filePath, dir / "f");
    setPath(dirPath, dir / "d");
    {
        QuiverHandle f;
        int kind;
        ASSERT_TRUE(openForTimeUpdate(filePath, f, kind, nullptr));
        ASSERT_TRUE(f.setFileTime(when, nullptr));
    }
    EXPECT_EQ(fs::last_write_time(dir / "d"), fs::last_write_time(dir / "f"));

    FileTimeValue shifted = when;
    shifted.adjustForDaylightSaving();
    QuiverHandle d;
    int kind;
    ASSERT_TRUE(openDirectoryForRead(dirPath, d, kind, nullptr));
    FileTimeValue created, accessed, modified;
    ASSERT_TRUE(d.getFileTimes(created, accessed, modified));
    EXPECT_EQ(modified.seconds, shifted.seconds);
    EXPECT_EQ(accessed.seconds, shifted.seconds);
}

#ifndef _WIN32
// Natively the modes show what the umask would have let through.
class Umask {
public:
    explicit Umask(mode_t mask) : m_saved(umask(mask)) {}
    ~Umask() { umask(m_saved); }

private:
    mode_t m_saved;
};
#endif

TEST(DirectoryHandle, PrivateDirectoriesAndFilesAreTheOwnersAlone) {
#ifndef _WIN32
    Umask permissive(0);
#endif
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    for (bool privateToUser : {true, false}) {
        SCOPED_TRACE(privateToUser);
        const std::string d = privateToUser ? "private-dir" : "shared-dir";
        const std::string f = privateToUser ? "private.txt" : "shared.txt";
        DirectoryHandle child;
        bool created;
        ASSERT_TRUE(root.openChild(d.c_str(), true, privateToUser, child, created, nullptr));
        QuiverHandle file;
        const uint32_t mode =
            privateToUser ? DirectoryHandle::kPrivateFileMode : DirectoryHandle::kDefaultFileMode;
        ASSERT_TRUE(root.createFile(f.c_str(), mode, false, file, nullptr));
        file.close();
        expectPrivate(dir / d, privateToUser, true);
        expectPrivate(dir / f, privateToUser, false);
    }
}

TEST(DirectoryHandle, AUniquePrivateChildIsANewDirectory) {
#ifndef _WIN32
    Umask permissive(0);
#endif
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    DirectoryHandle child;
    XString name;
    ASSERT_TRUE(root.createUniquePrivateChild("qvt-", child, name, nullptr));
    const std::string n = name.getUtf8();
    EXPECT_TRUE(std::regex_match(n, std::regex("qvt-[A-Z0-9]{4}"))) << n;
    ASSERT_TRUE(child.isOpen());
    EXPECT_TRUE(fs::equivalent(systemPath(shownPath(child)), dir / n));
    expectPrivate(dir / n, true, true);
    EXPECT_FALSE(child.isExposedToOtherUsers());
}

TEST(DirectoryHandle, UniqueNamesTakeTheirCharactersFromTheRandomBytes) {
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    // Each byte picks one of A-Z0-9 by its remainder.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* name;
    } cases[] = {{{0, 25, 26, 35}, "p-AZ09"}, {{36, 61, 62, 255}, "p-AZ0D"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random(c.bytes);
        DirectoryHandle child;
        XString name;
        ASSERT_TRUE(root.createUniquePrivateChild("p-", child, name, nullptr));
        EXPECT_STREQ(name.getUtf8(), c.name);
        EXPECT_TRUE(fs::is_directory(dir / c.name));
    }
}

TEST(DirectoryHandle, AUniqueNameThatIsTakenIsPassedOver) {
    TempDir dir;
    fs::create_directory(dir / "p-AAAA");
    writeFile(dir / "p-BBBB", "a file");
    const auto before = tree(dir.path());
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    ScriptedRandom random({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2});
    DirectoryHandle child;
    XString name;
    ASSERT_TRUE(root.createUniquePrivateChild("p-", child, name, nullptr));
    EXPECT_STREQ(name.getUtf8(), "p-CCCC");
    EXPECT_EQ(ScriptedRandom::calls(), 3);
    auto expected = before;
    expected["p-CCCC"] = "<dir>";
    EXPECT_EQ(tree(dir.path()), expected);
}

TEST(DirectoryHandle, UniqueNamesGiveUpAfterAHundredClashes) {
    TempDir dir;
    fs::create_directory(dir / "p-AAAA");
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    ScriptedRandom random({0, 0, 0, 0}, true);
    DirectoryHandle child;
    XString name;
    Logger log;
    EXPECT_FALSE(root.createUniquePrivateChild("p-", child, name, &log));
    EXPECT_FALSE(child.isOpen());
    EXPECT_EQ(ScriptedRandom::calls(), 100);
    EXPECT_EQ(root.lastError(), kAlreadyExists);
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"No new directory name was free"});
}

TEST(DirectoryHandle, AFailingRandomSourceMakesNoDirectory) {
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    ScriptedRandom random({});
    DirectoryHandle child;
    XString name;
    Logger log;
    EXPECT_FALSE(root.createUniquePrivateChild("p-", child, name, &log));
    EXPECT_EQ(logsearch::errors(log),
              std::vector<std::string>{"The system's random source failed"});
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// On Windows a colon would name a stream of a file, so there it is refused
// too; natively it is an ordinary character (see the end).
TEST(DirectoryHandle, NamesThatAreNotOneComponentAreRefused) {
    const char* names[] = {nullptr,    "",   ".",           "..",    "a/b",  "a\\b",
                           "a/f",      "a/", "line\nbreak", "tab\t", "\x1f",
#ifdef _WIN32
                           "a::$DATA", "a:b"
#endif
    };
    // Each operation on a name, as a caller would make it.
    struct Operation {
        const char* what;
        bool (*run)(DirectoryHandle& root, const char* name, LogBase* log);
    } operations[] = {
        {"openChild",
         [](DirectoryHandle& root, const char* name, LogBase* log) {
             DirectoryHandle child;
             bool created;
             return root.openChild(name, false, false, child, created, log) || child.isOpen();
         }},
        {"openChild creating",
         [](DirectoryHandle& root, const char* name, LogBase* log) {
             DirectoryHandle child;
             bool created;
             return root.openChild(name, true, false, child, created, log) || child.isOpen();
         }},
        {"createFile",
         [](DirectoryHandle& root, const char* name, LogBase* log) {
             QuiverHandle file;
             return root.createFile(name, DirectoryHandle::kDefaultFileMode, false, file, log) ||
                    file.isOpen();
         }},
        {"removeFile", [](DirectoryHandle& root, const char* name,
                          LogBase* log) { return root.removeFile(name, log); }},
        {"removeDirectory", [](DirectoryHandle& root, const char* name,
                               LogBase* log) { return root.removeDirectory(name, log); }},
    };
    TempDir outer;
    const fs::path top = outer / "top";
    fs::create_directories(top / "a" / "b");
    fs::create_directory(top / "a" / "b" / "c");
    writeFile(top / "a" / "f", "file");
    const auto before = tree(outer.path());
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, top));
    for (const Operation& op : operations) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(op.what) + " " + (name ? name : "(null)"));
            Logger log;
            EXPECT_FALSE(op.run(root, name, &log));
            EXPECT_EQ(root.lastError(), kInvalidName);
            EXPECT_EQ(logsearch::errors(log),
                      std::vector<std::string>{"The name is not a single path component"});
        }
    }
    // A prefix is part of one name too.
#ifdef _WIN32
    for (const char* prefix : {"a/", "a\\", "a:", "\x01"}) {
#else
    for (const char* prefix : {"a/", "a\\", "\x01"}) {
#endif
        SCOPED_TRACE(prefix);
        DirectoryHandle child;
        XString name;
        EXPECT_FALSE(root.createUniquePrivateChild(prefix, child, name, nullptr));
        EXPECT_EQ(root.lastError(), kInvalidName);
        EXPECT_FALSE(child.isOpen());
    }
    EXPECT_EQ(tree(outer.path()), before);
#ifndef _WIN32
    QuiverHandle file;
    ASSERT_TRUE(root.createFile("a:b", DirectoryHandle::kDefaultFileMode, false, file, nullptr));
    EXPECT_TRUE(fs::is_regular_file(top / "a:b"));
#endif
}

TEST(DirectoryHandle, DeepPathsBelowTheHandleWork) {
    TempDir dir;
    const std::string component(40, 'd');
    std::vector<std::unique_ptr<DirectoryHandle>> levels;
    levels.push_back(std::make_unique<DirectoryHandle>());
    ASSERT_TRUE(openAt(*levels.back(), dir.path()));
    // Well beyond the 260 characters of a plain Windows path.
    while (shownPath(*levels.back()).size() < 400) {
        auto child = std::make_unique<DirectoryHandle>();
        bool created;
        ASSERT_TRUE(
            levels.back()->openChild(component.c_str(), true, false, *child, created, nullptr));
        EXPECT_TRUE(created);
        levels.push_back(std::move(child));
    }
    DirectoryHandle& deepest = *levels.back();
    // Opened by its whole path, it is the same directory.
    {
        DirectoryHandle direct;
        XString path;
        path.setFromUtf8(shownPath(deepest).c_str());
        ASSERT_TRUE(direct.open(path, nullptr));
        EXPECT_EQ(shownPath(direct), shownPath(deepest));
    }
    {
        QuiverHandle file;
        ASSERT_TRUE(deepest.createFile("deep.txt", DirectoryHandle::kDefaultFileMode, false, file,
                                       nullptr));
        EXPECT_TRUE(writeText(file, "deep"));
    }
    XString path;
    path.setFromUtf8((shownPath(deepest) + "\\deep.txt").c_str());
    bool ok = false;
    EXPECT_EQ(getFileSizeByPath(path, ok, nullptr), 4);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(deepest.removeFile("deep.txt", nullptr));
    EXPECT_EQ(getFileSizeByPath(path, ok, nullptr), 0);
    EXPECT_FALSE(ok);
    // Back up again, each level closed before its parent removes it.
    for (size_t i = levels.size() - 1; i > 0; --i) {
        levels[i]->close();
        EXPECT_TRUE(levels[i - 1]->removeDirectory(component.c_str(), nullptr));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DirectoryHandle, MakeCurrentEntersTheDirectory) {
    TempDir dir;
    fs::create_directory(dir / "here");
    CurrentDirectoryKeeper keeper;
    DirectoryHandle h;
    ASSERT_TRUE(openAt(h, dir / "here"));
    ASSERT_TRUE(h.makeCurrent(nullptr));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir / "here"));
    // The current directory shows as the handle's path does.
    XString current;
    getCurrentDirectory(current);
    EXPECT_EQ(std::string(current.getUtf8()), shownPath(h));
}

TEST(DirectoryHandle, OwnDirectoriesAreNotExposed) {
    TempDir dir;
    DirectoryHandle h;
    ASSERT_TRUE(openAt(h, dir.path()));
    EXPECT_FALSE(h.isExposedToOtherUsers());
}

#ifdef _WIN32
TEST(DirectoryHandle, AnOpenDirectoryCannotBeRenamedOrRemoved) {
    TempDir dir;
    fs::create_directory(dir / "held");
    DirectoryHandle root, held;
    ASSERT_TRUE(openAt(root, dir.path()));
    ASSERT_TRUE(openAt(held, dir / "held"));
    const std::wstring from = (dir / "held").wstring(), to = (dir / "moved").wstring();
    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), 0));
    EXPECT_FALSE(RemoveDirectoryW(from.c_str()));
    EXPECT_FALSE(root.removeDirectory("held", nullptr));
    EXPECT_EQ(root.lastError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(fs::is_directory(dir / "held"));
    held.close();
    EXPECT_TRUE(root.removeDirectory("held", nullptr));
    EXPECT_FALSE(fs::exists(dir / "held"));
}

TEST(DirectoryHandle, HiddenFilesAndAttributesSetThroughTheHandle) {
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        QuiverHandle file;
        ASSERT_TRUE(
            root.createFile("h.txt", DirectoryHandle::kDefaultFileMode, hidden, file, nullptr));
        file.close();
        EXPECT_EQ((attributesOf(dir / "h.txt") & kHidden) != 0, hidden);
    }
    const uint32_t shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
    // The directory bit is the system's own and is not passed on.
    for (uint32_t given : {0x1u, 0x2u, 0x4u, 0x20u, 0x27u, 0x0u, 0x80u, 0x10u | 0x2u}) {
        SCOPED_TRACE(given);
        QuiverHandle file;
        ASSERT_TRUE(
            root.createFile("a.txt", DirectoryHandle::kDefaultFileMode, false, file, nullptr));
        ASSERT_TRUE(setAttributesByHandle(file, given, nullptr));
        EXPECT_TRUE(writeText(file, "written after"));
        file.close();
        // Wine shows every file as archived: the archive bit is checked
        // only where it is given.
        const uint32_t attributes = attributesOf(dir / "a.txt");
        EXPECT_EQ(attributes & (shown | FILE_ATTRIBUTE_DIRECTORY) & ~FILE_ATTRIBUTE_ARCHIVE,
                  given & shown & ~FILE_ATTRIBUTE_ARCHIVE);
        if (given & FILE_ATTRIBUTE_ARCHIVE) {
            EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);
        }
        EXPECT_EQ(readFile(dir / "a.txt"), "written after");
    }
}
#else
TEST(DirectoryHandle, ReadOnlyThroughTheHandleTakesTheWritePermissionsAway) {
    Umask permissive(0);
    TempDir dir;
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    struct Case {
        uint32_t attributes;
        mode_t mode;
    } cases[] = {{0x1, 0444}, {0x21, 0444}, {0x20, 0666}, {0x0, 0666}, {0x2, 0666}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        QuiverHandle file;
        ASSERT_TRUE(
            root.createFile("a.txt", DirectoryHandle::kDefaultFileMode, false, file, nullptr));
        ASSERT_TRUE(setAttributesByHandle(file, c.attributes, nullptr));
        EXPECT_TRUE(writeText(file, "written after"));
        file.close();
        struct stat st;
        ASSERT_EQ(stat((dir / "a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(readFile(dir / "a.txt"), "written after");
    }
}

TEST(DirectoryHandle, ALinkAtAChildsNameIsNotFollowed) {
    TempDir dir, outside;
    fs::create_directory_symlink(outside.path(), dir / "link");
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    for (bool create : {false, true}) {
        SCOPED_TRACE(create);
        DirectoryHandle child;
        bool created = true;
        Logger log;
        EXPECT_FALSE(root.openChild("link", create, false, child, created, &log));
        EXPECT_FALSE(created);
        EXPECT_FALSE(child.isOpen());
        EXPECT_EQ(root.lastError(), kAccessDenied);
        EXPECT_EQ(
            logsearch::errors(log),
            std::vector<std::string>{"A link is in the way of the directory; it is not followed"});
    }
    EXPECT_FALSE(root.removeDirectory("link", nullptr));
    EXPECT_EQ(fs::read_symlink(dir / "link"), outside.path());
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(DirectoryHandle, ALinkAtAFilesNameIsReplacedAndItsTargetKept) {
    struct Case {
        const char* what;
        bool targetExists;
    } cases[] = {{"a link to a file", true}, {"a link to nothing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, outside;
        const fs::path target = outside / "target";
        struct stat before {};
        if (c.targetExists) {
            writeFile(target, "precious");
            fs::last_write_time(target, fs::last_write_time(target) - std::chrono::hours(48));
            ASSERT_EQ(stat(target.c_str(), &before), 0);
        }
        fs::create_symlink(target, dir / "f");
        fs::create_symlink(target, dir / "g");
        DirectoryHandle root;
        ASSERT_TRUE(openAt(root, dir.path()));
        {
            QuiverHandle file;
            ASSERT_TRUE(
                root.createFile("f", DirectoryHandle::kDefaultFileMode, false, file, nullptr));
            EXPECT_TRUE(writeText(file, "new"));
        }
        EXPECT_FALSE(fs::is_symlink(dir / "f"));
        EXPECT_EQ(readFile(dir / "f"), "new");
        // Removing a link takes the link away, not what it points at.
        EXPECT_TRUE(root.removeFile("g", nullptr));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "g")));
        if (c.targetExists) {
            EXPECT_EQ(readFile(target), "precious");
            struct stat after {};
            ASSERT_EQ(stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_EQ(after.st_ino, before.st_ino);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        }
    }
}

TEST(DirectoryHandle, AUniqueNameWithALinkOnItIsPassedOver) {
    TempDir dir, outside;
    fs::create_directory_symlink(outside.path(), dir / "p-AAAA");
    DirectoryHandle root;
    ASSERT_TRUE(openAt(root, dir.path()));
    ScriptedRandom random({0, 0, 0, 0, 1, 1, 1, 1});
    DirectoryHandle child;
    XString name;
    ASSERT_TRUE(root.createUniquePrivateChild("p-", child, name, nullptr));
    EXPECT_STREQ(name.getUtf8(), "p-BBBB");
    EXPECT_EQ(fs::read_symlink(dir / "p-AAAA"), outside.path());
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(DirectoryHandle, OpenRefusesALinkAsTheLastComponentOnly) {
    TempDir dir;
    fs::create_directories(dir / "real" / "sub");
    fs::create_directory_symlink(dir / "real", dir / "link");
    DirectoryHandle h;
    Logger log;
    EXPECT_FALSE(openAt(h, dir / "link", &log));
    EXPECT_FALSE(h.isOpen());
    EXPECT_EQ(h.lastError(), kAccessDenied);
    EXPECT_EQ(logsearch::errors(log),
              std::vector<std::string>{"The directory is a link; it is not followed"});
    // A link above the last component is the caller's choice of path.
    ASSERT_TRUE(openAt(h, dir / "link" / "sub"));
    EXPECT_TRUE(fs::equivalent(systemPath(shownPath(h)), dir / "real" / "sub"));
}

// A directory's mode and owners, and whether others may change what is in it.
struct Exposure {
    const char* what;
    mode_t mode;
    uid_t owner;  // 0: the test's own user
    gid_t group;  // 0: the test's own group
    bool exposed;
};

class DirectoryHandleExposure : public ::testing::TestWithParam<Exposure> {};

TEST_P(DirectoryHandleExposure, FollowsTheOwnerAndWhoMayWrite) {
    const Exposure& e = GetParam();
    if ((e.owner || e.group) && geteuid() != 0)
        GTEST_SKIP() << "giving a directory away takes root";
    TempDir dir;
    const fs::path d = dir / "d";
    fs::create_directory(d);
    ASSERT_EQ(chmod(d.c_str(), e.mode), 0);
    if (e.owner || e.group) {
        ASSERT_EQ(chown(d.c_str(), e.owner ? e.owner : geteuid(), e.group ? e.group : getegid()),
                  0);
    }
    DirectoryHandle h;
    ASSERT_TRUE(openAt(h, d));
    EXPECT_EQ(h.isExposedToOtherUsers(), e.exposed);
}

INSTANTIATE_TEST_SUITE_P(DirectoryHandle, DirectoryHandleExposure,
                         ::testing::Values(Exposure{"WritableByAll", 0777, 0, 0, true},
                                           Exposure{"WritableByAllSticky", 01777, 0, 0, false},
                                           Exposure{"OwnerWritable", 0755, 0, 0, false},
                                           Exposure{"OwnerOnly", 0700, 0, 0, false},
                                           Exposure{"GroupWritableOwnGroup", 0775, 0, 0, false},
                                           Exposure{"GroupWritableOtherGroup", 0775, 0, 4242, true},
                                           Exposure{"AnotherUsers", 0755, 4242, 0, true},
                                           Exposure{"AnotherUsersSticky", 01777, 4242, 0, true}),
                         [](const ::testing::TestParamInfo<Exposure>& test) {
                             return std::string(test.param.what);
                         });
#endif

}  // namespace
