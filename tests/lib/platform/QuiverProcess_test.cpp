#include "platform/QuiverProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LogSearch.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "platform/Environment.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

XString& text(XString& x, const std::string& utf8) {
    x.setFromUtf8(utf8.c_str());
    return x;
}

std::unique_ptr<QuiverProcess> startProcess(const std::string& program, const std::string& args,
                                            const std::string& dir, Logger* log = nullptr) {
    XString p, a, d;
    return std::unique_ptr<QuiverProcess>(
        QuiverProcess::start(text(p, program), text(a, args), text(d, dir), log));
}

int32_t runToEnd(QuiverProcess& process) {
    EXPECT_TRUE(process.wait());
    int32_t code = -1;
    EXPECT_TRUE(process.exitCode(code));
    return code;
}

bool runInterpreter(const std::string& command, bool wait, int32_t& code) {
    XString c;
    return runCommandInterpreter(text(c, command), wait, code, nullptr);
}

// Waits, for at most about a minute, until a child has written path.
bool appears(const fs::path& path) {
    for (int i = 0; i < 1200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

TEST(QuiverProcess, AdoptNeedsAHandle) { EXPECT_EQ(QuiverProcess::adopt(nullptr), nullptr); }

#ifdef _WIN32

std::string commandInterpreter() {
    StringBuffer value;
    EXPECT_TRUE(qv::getEnvironmentVariable("ComSpec", value));
    return value.getString();
}

TEST(QuiverProcess, ExitCodesOfAStartedProgram) {
    for (int32_t expected : {0, 7, 255, 1000}) {
        auto process =
            startProcess(commandInterpreter(), "/c exit " + std::to_string(expected), "");
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(runToEnd(*process), expected);
    }
}

TEST(QuiverProcess, RunsInTheWorkingDirectory) {
    TempDir dir;
    fs::create_directory(dir / "work dir");
    auto process =
        startProcess(commandInterpreter(), "/c echo made>made-here.txt", utf8(dir / "work dir"));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(runToEnd(*process), 0);
    EXPECT_EQ(readFile(dir / "work dir/made-here.txt"), "made\r\n");
}

#else

// A shell script made executable in dir.
fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    writeFile(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
    return p;
}

TEST(QuiverProcess, ExitCodesOfAStartedProgram) {
    TempDir dir;
    fs::path exits = script(dir, "exits", "exit $1");
    for (int32_t expected : {0, 7, 255}) {
        auto process = startProcess(utf8(exits), std::to_string(expected), "");
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(runToEnd(*process), expected);
    }
    // Ended by a signal: 128 + SIGTERM (15), as the shells report it.
    auto killed = startProcess(utf8(script(dir, "killed", "kill -TERM $$")), "", "");
    ASSERT_NE(killed, nullptr);
    EXPECT_EQ(runToEnd(*killed), 143);
}

TEST(QuiverProcess, RunsInTheWorkingDirectory) {
    TempDir dir;
    fs::create_directory(dir / "work dir");
    fs::path writes = script(dir, "writes", "pwd > made-here.txt");
    // The library's form of the directory, with backslashes, as well.
    std::string backslashed = utf8(dir / "work dir");
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    for (const std::string& workDir : {utf8(dir / "work dir"), backslashed}) {
        fs::remove(dir / "work dir/made-here.txt");
        auto process = startProcess(utf8(writes), "", workDir);
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(runToEnd(*process), 0);
        std::string printed = readFile(dir / "work dir/made-here.txt");
        EXPECT_EQ(fs::canonical(printed.substr(0, printed.find('\n'))),
                  fs::canonical(dir / "work dir"));
    }
    EXPECT_FALSE(fs::exists(dir / "made-here.txt"));
}

// The examples of Microsoft's "Parsing C command-line arguments", and a few
// more of blanks and quotes.
TEST(QuiverProcess, ArgumentsAreSplitByTheWindowsRules) {
    TempDir dir;
    fs::path prints =
        script(dir, "prints", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out\"");
    struct Case {
        const char* args;
        const char* argv;
    } cases[] = {
        {R"("a b c" d e)", "[a b c][d][e]"},
        {R"("ab\"c" "\\" d)", R"([ab"c][\][d])"},
        {R"(a\\\b d"e f"g h)", R"([a\\\b][de fg][h])"},
        {R"(a\\\"b c d)", R"([a\"b][c][d])"},
        {R"(a\\\\"b c" d e)", R"([a\\b c][d][e])"},
        {R"(a"b"" c d)", R"([ab" c d])"},
        {"  lead \t trail  ", "[lead][trail]"},
        {R"("" x "")", "[][x][]"},
        {"\"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB 1\" $HOME",
         "[\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB 1][$HOME]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto process = startProcess(utf8(prints), c.args, "");
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(runToEnd(*process), 0);
        EXPECT_EQ(readFile(utf8(prints) + ".out"), c.argv);
    }
}

TEST(QuiverProcess, ExitCodeOnlyOnceEnded) {
    TempDir dir;
    fs::path waits = script(dir, "waits", "while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 5");
    auto process = startProcess(utf8(waits), "\"" + utf8(dir / "go") + "\"", "");
    ASSERT_NE(process, nullptr);
    int32_t code = -1;
    EXPECT_FALSE(process->exitCode(code));
    writeFile(dir / "go", "");
    EXPECT_EQ(runToEnd(*process), 5);
    EXPECT_EQ(runToEnd(*process), 5);  // asked again
}

#endif

TEST(QuiverProcess, ProgramsThatCannotStartFail) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    writeFile(dir / "plain.txt", "not a program");
    struct Case {
        const char* what;
        std::string program;
        std::string workDir;
    } cases[] = {
        {"missing program", utf8(dir / "missing-program"), ""},
        {"a directory", utf8(dir / "sub"), ""},
#ifdef _WIN32
        {"missing working directory", commandInterpreter(), utf8(dir / "no-such-dir")},
#else
        {"missing working directory", "/bin/sh", utf8(dir / "no-such-dir")},
        {"not executable", utf8(dir / "plain.txt"), ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Logger log;
        EXPECT_EQ(startProcess(c.program, "", c.workDir, &log), nullptr);
        EXPECT_FALSE(logsearch::errors(log).empty());
    }
}

TEST(QuiverProcess, CommandInterpreterGivesTheExitCode) {
    struct Case {
        const char* command;
        int32_t code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
#ifdef _WIN32
        {"if \"a b\"==\"a b\" exit 3", 3},
        {"if \"%QV_PROCESS_CODE%\"==\"42\" exit 4", 4},
#else
        {"test \"a b\" = 'a b' && exit 3", 3},
        {"test \"$QV_PROCESS_CODE\" = 42 && exit 4", 4},
#endif
    };
    // The child inherits the environment set through the library.
    ASSERT_TRUE(qv::setEnvironmentVariable("QV_PROCESS_CODE", "42"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int32_t code = -1;
        ASSERT_TRUE(runInterpreter(c.command, true, code));
        EXPECT_EQ(code, c.code);
    }
    qv::setEnvironmentVariable("QV_PROCESS_CODE", nullptr);
}

// The child waits until the test has seen the call return; were the call
// waiting for it, the child would give up (after some seconds) without
// writing "released".
TEST(QuiverProcess, CommandInterpreterWithoutWaitingReturnsAtOnce) {
    TempDir dir;
#ifdef _WIN32
    // Wine's interpreter takes no quoted paths in "cd" and "if exist", so
    // the command works in the directory, whose path has no blank there.
    ASSERT_EQ(utf8(dir.path()).find(' '), std::string::npos);
    std::string command = "cd /d " + utf8(dir.path()) +
                          " & for /l %i in (1,1,3000) do @if not exist result.txt if exist go "
                          "echo released>result.txt";
#else
    std::string go = utf8(dir / "go"), result = utf8(dir / "result.txt");
    std::string command = "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 3000 ]; do sleep 0.02; " +
                          "i=$((i+1)); done; if [ -e '" + go + "' ]; then echo released; " +
                          "else echo gave up; fi > '" + result + "'";
#endif
    int32_t code = -12345;
    ASSERT_TRUE(runInterpreter(command, false, code));
    EXPECT_EQ(code, -12345);
    writeFile(dir / "go", "");
    ASSERT_TRUE(appears(dir / "result.txt"));
    EXPECT_EQ(readFile(dir / "result.txt").substr(0, 8), "released");
}

#ifdef _WIN32
TEST(QuiverProcess, CommandInterpreterNeedsComSpec) {
    std::string saved = commandInterpreter();
    ASSERT_TRUE(qv::setEnvironmentVariable("ComSpec", nullptr));
    int32_t code = -1;
    EXPECT_FALSE(runInterpreter("exit 0", true, code));
    ASSERT_TRUE(qv::setEnvironmentVariable("ComSpec", saved.c_str()));
    EXPECT_TRUE(runInterpreter("exit 0", true, code));
}
#endif

}  // namespace
