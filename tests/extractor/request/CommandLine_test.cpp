#include "request/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "request/RunLog.h"
#include "request/SfxConfig.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

// One parse with fresh settings, password and run log.
struct Parse {
    SfxConfig settings;
    StringBuffer password;
    RunLog runLog;
    CommandLineOptions options;

    explicit Parse(const std::string& commandLine, OptionSet optionSet = OptionSet::Windows) {
        parseCommandLine(commandLine.c_str(), optionSet, settings, password, runLog, options);
    }

    std::string text(const char* key) {
        XString out;
        if (!settings.getText(key, out)) return "<absent>";
        return out.getUtf8();
    }
};

// Settings and password after a command line without -log.
TEST(CommandLine, OptionsSetSettingsAndPassword) {
    struct Case {
        const char* line;
        const char* unzipDir;
        const char* setupArgs;
        const char* password;
        const char* cleanup;
        const char* verbose;
        const char* debug;
    };
    const char* no = "<absent>";
    const Case cases[] = {
        {"", no, no, "", no, no, no},
        {"-cleanup -verbose -debug", no, no, "", "1", "1", "1"},
        {"-CLEANUP -Verbose -DeBuG", no, no, "", "1", "1", "1"},
        // Only whole tokens that begin with '-' are options.
        {"-cleanupx -verbos cleanup debug", no, no, "", no, no, no},
        {"-unzipDir \"C:\\My Dir\"", "C:\\My Dir", no, "", no, no, no},
        {"-UNZIPDIR C:\\x", "C:\\x", no, "", no, no, no},
        {"-unzipDir C:\\it's", "C:\\its", no, "", no, no, no},
        {"-pwd o'k", no, no, "ok", no, no, no},
        {"-pwd \"a b\"", no, no, "a b", no, no, no},
        {"-PWD x -pwd y", no, no, "y", no, no, no},
        {"-pwd\tsecret", no, no, "secret", no, no, no},
        // An escaped quote survives -ap as a plain quote; other quotes go.
        {"-ap \"/q\\\"\"", no, "/q\"", "", no, no, no},
        {"-ap \"/s /v\\\"a b\\\"\"", no, "/s /v\"a b\"", "", no, no, no},
        {"-ap it's", no, "it's", "", no, no, no},
        // The next token is the argument, whatever it holds.
        {"-pwd -debug", no, no, "-debug", no, no, no},
        {"-ap -cleanup", no, "-cleanup", "", no, no, no},
        {"-unzipDir -pwd x", "-pwd", no, "", no, no, no},
        // Two blanks: the empty token between them is the argument.
        {"-pwd  secret", no, no, "", no, no, no},
        {"-unzipDir  -cleanup", "", no, "", "1", no, no},
        // A backslash before the closing quote escapes it, so the rest of
        // the line joins the argument.
        {"-unzipDir \"C:\\dir\\\" -cleanup", "C:\\dir\\ -cleanup", no, "", no, no, no},
        // Missing arguments change nothing.
        {"-cleanup -unzipDir", no, no, "", "1", no, no},
        {"-pwd", no, no, "", no, no, no},
        {"-ap", no, no, "", no, no, no},
    };
    for (const Case& c : cases) {
        Parse p(c.line);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(p.text("UnzipDir"), c.unzipDir);
        EXPECT_EQ(p.text("DefaultDir"), c.unzipDir);
        EXPECT_EQ(p.text("SetupExeArgs"), c.setupArgs);
        EXPECT_STREQ(p.password.getString(), c.password);
        EXPECT_EQ(p.text("Cleanup"), c.cleanup);
        EXPECT_EQ(p.text("Verbose"), c.verbose);
        EXPECT_EQ(p.text("Debug"), c.debug);
        EXPECT_FALSE(p.runLog.isOpen());
    }
}

// The options that are not settings, for each program: the console
// program's own long options, which the Windows program ignores.
TEST(CommandLine, SilentAndConsoleOptions) {
    using Action = CommandLineOptions::Action;
    const OptionSet W = OptionSet::Windows, C = OptionSet::Console;
    struct Case {
        const char* line;
        OptionSet optionSet;
        Action action;
        bool silent;
        const char* unzipDir;
        const char* setupExe;
        const char* cleanup;
        const char* usageError;
    };
    const char* no = "<absent>";
    const Case cases[] = {
        {"-silent", W, Action::Extract, true, no, no, no, ""},
        {"-SILENT -cleanup", W, Action::Extract, true, no, no, "1", ""},
        {"-silent", C, Action::Extract, true, no, no, no, ""},
        {"--quiet", C, Action::Extract, true, no, no, no, ""},
        {"--QUIET", C, Action::Extract, true, no, no, no, ""},
        {"--target /t/d", C, Action::Extract, false, "/t/d", no, no, ""},
        {"--target \"/t/a b\"", C, Action::Extract, false, "/t/a b", no, no, ""},
        // Without a setup program to wait for, nothing is cleaned up.
        {"-cleanup --noexec", C, Action::Extract, false, no, "", "0", ""},
        {"--noexec -cleanup", C, Action::Extract, false, no, "", "0", ""},
        // As in makeself: --keep leaves what was extracted, --cleanup
        // removes it after the setup program; the last one given wins.
        {"--keep", C, Action::Extract, false, no, no, "0", ""},
        {"--cleanup", C, Action::Extract, false, no, no, "1", ""},
        {"--CLEANUP --keep", C, Action::Extract, false, no, no, "0", ""},
        {"--keep -cleanup", C, Action::Extract, false, no, no, "1", ""},
        {"--list", C, Action::List, false, no, no, no, ""},
        {"--check -silent", C, Action::Check, true, no, no, no, ""},
        {"--list --check", C, Action::Check, false, no, no, no, ""},
        {"--help", C, Action::Help, false, no, no, no, ""},
        {"--help --list", C, Action::Help, false, no, no, no, ""},
        {"--list --help", C, Action::Help, false, no, no, no, ""},
        {"--bogus", C, Action::UsageError, false, no, no, no, "unknown option '--bogus'"},
        {"--help --bogus --other", C, Action::UsageError, false, no, no, no,
         "unknown option '--bogus'"},
        {"--target", C, Action::UsageError, false, no, no, no, "missing argument for '--target'"},
        {"--", C, Action::UsageError, false, no, no, no, "unknown option '--'"},
        // An argument is never an option, and one dash alone marks the
        // Windows options, whose unknown ones are ignored.
        {"-pwd --bogus -ap --list", C, Action::Extract, false, no, no, no, ""},
        {"-unknown", C, Action::Extract, false, no, no, no, ""},
        {"-quiet -target /t/d", C, Action::Extract, false, no, no, no, ""},
        // The Windows program knows none of the console's long options.
        {"--quiet --target /t/d --noexec --keep --cleanup --list --check --help --bogus", W,
         Action::Extract, false, no, no, no, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.optionSet == C ? " (console)" : " (Windows)"));
        Parse p(c.line, c.optionSet);
        EXPECT_EQ(p.options.action, c.action);
        EXPECT_EQ(p.options.silent, c.silent);
        EXPECT_EQ(p.text("UnzipDir"), c.unzipDir);
        EXPECT_EQ(p.text("SetupExe"), c.setupExe);
        EXPECT_EQ(p.text("Cleanup"), c.cleanup);
        EXPECT_STREQ(p.options.usageError.getString(), c.usageError);
    }
}

// -threads N: a count from 1 to 999 (0: the default, one per processor);
// anything else is an error on the console and ignored by the Windows
// program; the last one given counts.
TEST(CommandLine, ThreadCount) {
    const OptionSet W = OptionSet::Windows, C = OptionSet::Console;
    struct Case {
        const char* line;
        OptionSet optionSet;
        uint32_t threads;
        const char* usageError;
    };
    const Case cases[] = {
        {"", C, 0, ""},
        {"-threads 1", C, 1, ""},
        {"-THREADS 4", W, 4, ""},
        {"-threads 2 -threads 999", C, 999, ""},
        {"-threads 1000", C, 0, "invalid thread count '1000'"},
        {"-threads 0", C, 0, "invalid thread count '0'"},
        {"-threads -2", C, 0, "invalid thread count '-2'"},
        {"-threads 4x", C, 0, "invalid thread count '4x'"},
        {"-threads 0", W, 0, ""},
        {"-threads 3 -threads many", W, 3, ""},
        {"-threads", C, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.optionSet == C ? " (console)" : " (Windows)"));
        Parse p(c.line, c.optionSet);
        EXPECT_EQ(p.options.threads, c.threads);
        EXPECT_STREQ(p.options.usageError.getString(), c.usageError);
    }
}

// What -pwd cannot carry: its argument is trimmed and loses its quotes and
// apostrophes.
TEST(CommandLine, PasswordFitsPwdOption) {
    const struct {
        const char* password;
        bool fits;
    } cases[] = {
        {"Tr0ub4dor", true},   {"two words", true}, {"tab\tinside", true}, {"p\xE9", true},
        {"say \"hi\"", false}, {"it's", false},     {" lead", false},      {"trail ", false},
        {"tab\t", false},      {"line\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(passwordFitsPwdOption(c.password), c.fits);
        // Where it fits, -pwd does pass it, quoted as a program would quote it.
        if (c.fits) {
            EXPECT_STREQ(Parse(std::string("-pwd \"") + c.password + "\"").password.getString(),
                         c.password);
        }
    }
}

// The arguments are 8-bit text of the ANSI code page (1252 here), stored in
// the settings as UTF-8; the password stays 8-bit.
TEST(CommandLine, ArgumentsAreAnsiText) {
    Parse p("-unzipDir C:\\caf\xE9 -ap /n=\xE9 -pwd p\xE9");
    EXPECT_EQ(p.text("UnzipDir"), "C:\\caf\xC3\xA9");
    EXPECT_EQ(p.text("SetupExeArgs"), "/n=\xC3\xA9");
    EXPECT_STREQ(p.password.getString(), "p\xE9");
}

TEST(CommandLine, CleanupReplacesAnExistingElement) {
    SfxConfig settings;
    ASSERT_TRUE(
        settings.loadXml("<SfxConfig><Cleanup>0</Cleanup><SetupExe>s.exe</SetupExe></SfxConfig>"));
    StringBuffer password;
    RunLog runLog;
    CommandLineOptions options;
    parseCommandLine("-cleanup", OptionSet::Windows, settings, password, runLog, options);
    XString xml;
    ASSERT_TRUE(settings.getXml(xml));
    EXPECT_STREQ(
        xml.getUtf8(),
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SfxConfig>\r\n    <Cleanup>1</Cleanup>\r\n"
        "    <SetupExe>s.exe</SetupExe>\r\n</SfxConfig>\r\n");
}

class CommandLineLog : public ::testing::Test {
protected:
    std::string logPath() const { return utf8(m_dir / "run.log"); }
    std::string logText() const { return readFile(m_dir / "run.log"); }
    bool logExists() const { return fs::exists(m_dir / "run.log"); }
    // The line as parsed, with " -log PATH" appended.
    std::string withLog(const std::string& line) const { return line + " -log " + logPath(); }

    TempDir m_dir;
};

// The whole run log: the command line with the password masked at -log,
// then the option text with its bare line feeds once all were parsed.
TEST_F(CommandLineLog, WritesCommandLineThenOptionText) {
    struct Case {
        std::string line;
        std::string shown;  // the command line as the log shows it
        std::string optionText;
    };
    const std::string log = " -log " + logPath();
    const Case cases[] = {
        {"-cleanup" + log, "-cleanup" + log, ""},
        {"-pwd secret" + log, "-pwd ***" + log, "-pwd ***\n"},
        // Masked even though -pwd comes after -log.
        {"-log " + logPath() + " -pwd secret", "-log " + logPath() + " -pwd ***", "-pwd ***\n"},
        {"-PWD \"se cr\\\"et\"" + log, "-PWD ***" + log, "-pwd ***\n"},
        {"-pwd\tsecret" + log, "-pwd\t***" + log, "-pwd ***\n"},
        {"-pwd a -x -pwd b" + log, "-pwd *** -x -pwd ***" + log, "-pwd ***\n-pwd ***\n"},
        // The first -pwd takes the second as its value; x is no password.
        {"-pwd -pwd x" + log, "-pwd *** x" + log, "-pwd ***\n"},
        // Only the value's token is masked, not the same text elsewhere.
        {"-pwd secret -ap secret" + log, "-pwd *** -ap secret" + log, "-pwd ***\n-ap secret\n"},
        {"secret -pwd secret" + log, "secret -pwd ***" + log, "-pwd ***\n"},
        // -pwd as the argument of -ap, and a token that is no option.
        {"-ap -pwd secret" + log, "-ap -pwd secret" + log, "-ap -pwd\n"},
        {"-pwdx secret" + log, "-pwdx secret" + log, ""},
        {"-log " + logPath() + " -pwd", "-log " + logPath() + " -pwd",
         "Missing argument for -pwd\n"},
        {"-ap \"/q\\\"\"" + log, "-ap \"/q\\\"\"" + log, "-ap \"/q\\\"\"\n"},
        {"-unzipDir \"C:\\My Dir\"" + log, "-unzipDir \"C:\\My Dir\"" + log,
         "-unzipDir \"C:\\My Dir\"\nquoted-printable: \"C:\\My Dir\"\n"},
        // The trace shows the argument as typed: quotes, apostrophes, blanks.
        {"-unzipDir \"C:\\a=b 'c'\xE9\"" + log, "-unzipDir \"C:\\a=b 'c'\xE9\"" + log,
         "-unzipDir \"C:\\a=b 'c'\xE9\"\nquoted-printable: \"C:\\a=3Db 'c'=E9\"\n"},
        {"-log " + logPath() + " -unzipDir", "-log " + logPath() + " -unzipDir",
         "Missing argument for -unzipDir\n"},
        {"-log " + logPath() + " -ap", "-log " + logPath() + " -ap", "Missing argument for -ap\n"},
        {"-LOG " + logPath(), "-LOG " + logPath(), ""},
        {"-Log " + logPath() + " -verbose", "-Log " + logPath() + " -verbose", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Parse p(c.line);
        EXPECT_TRUE(p.runLog.isOpen());
        EXPECT_STREQ(p.runLog.path(), logPath().c_str());
        p.runLog.close();
        EXPECT_EQ(logText(), "command line: " + c.shown + "\r\n" + c.optionText);
    }
}

// -pwdfile: the file's first line is the password, whatever it holds; the
// run log shows neither the path's argument nor the content.
TEST_F(CommandLineLog, PasswordFile) {
    struct Case {
        const char* name;
        const char* content;  // null: no such file
        std::string line;     // before " -log PATH"; {file} stands for the file's path
        std::string password;
        std::string shown;
        std::string optionText;
    };
    const std::string mask = "-pwdfile ***\n",
                      none = "No password read from the file of -pwdfile\n";
    const Case cases[] = {
        {"pw.txt", "se\"cr'et \r\nsecond line", "-pwdfile {file}", "se\"cr'et ", "-pwdfile ***",
         mask},
        {"lf.txt", " lead\nsecond", "-PWDFILE {file}", " lead", "-PWDFILE ***", mask},
        {"bare.txt", "no line break", "-pwdfile {file}", "no line break", "-pwdfile ***", mask},
        {"with space.txt", "spaced", "-pwdfile \"{file}\"", "spaced", "-pwdfile ***", mask},
        {"empty.txt", "", "-pwdfile {file}", "", "-pwdfile ***", none},
        {"blank-first.txt", "\nsecond", "-pwdfile {file}", "", "-pwdfile ***", none},
        {"missing.txt", nullptr, "-pwdfile {file}", "", "-pwdfile ***", none},
        // The last password given counts.
        {"last.txt", "from file", "-pwd typed -pwdfile {file}", "from file",
         "-pwd *** -pwdfile ***", "-pwd ***\n" + mask},
        {"first.txt", "from file", "-pwdfile {file} -pwd typed", "typed", "-pwdfile *** -pwd ***",
         mask + "-pwd ***\n"},
        {"after-log.txt", "late", "-log {log} -pwdfile {file}", "late", "-log {log} -pwdfile ***",
         mask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / c.name;
        if (c.content) writeFile(file, c.content);
        auto replaced = [](std::string text, const std::string& key, const std::string& value) {
            const size_t at = text.find(key);
            return at == std::string::npos ? text : text.replace(at, key.size(), value);
        };
        auto expand = [&](const std::string& text) {
            const std::string line =
                replaced(replaced(text, "{file}", utf8(file)), "{log}", logPath());
            return line.find("-log ") == std::string::npos ? withLog(line) : line;
        };
        Parse p(expand(c.line));
        EXPECT_EQ(std::string(p.password.getString(), static_cast<size_t>(p.password.getSize())),
                  c.password);
        p.runLog.close();
        const std::string text = logText();
        EXPECT_EQ(text, "command line: " + expand(c.shown) + "\r\n" + c.optionText);
        if (c.content && *c.content) {
            EXPECT_EQ(text.find(c.content), std::string::npos);
        }
        if (!c.password.empty()) {
            EXPECT_EQ(text.find(c.password), std::string::npos);
        }
    }
}

// A long -unzipDir argument gets the soft line breaks of quoted-printable.
TEST_F(CommandLineLog, QuotedPrintableBreaksLongLines) {
    const std::string dir(100, 'd');
    Parse p(withLog("-unzipDir " + dir));
    p.runLog.close();
    EXPECT_EQ(logText(), "command line: " + withLog("-unzipDir " + dir) + "\r\n-unzipDir " + dir +
                             "\nquoted-printable: " + dir.substr(0, 75) + "=\r\n" + dir.substr(75) +
                             "\n");
}

TEST_F(CommandLineLog, PasswordNeverReachesTheFile) {
    const char* passwords[] = {"Tr0ub4dor", "\"quoted pass\"", "it's"};
    for (const char* password : passwords) {
        SCOPED_TRACE(password);
        Parse p(withLog(std::string("-unzipDir C:\\x -pwd ") + password + " -ap /q"));
        StringBuffer expected(password);
        expected.removeChar('"');
        expected.removeChar('\'');
        EXPECT_STREQ(p.password.getString(), expected.getString());
        p.runLog.close();
        const std::string text = logText();
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_EQ(text.find(expected.getString()), std::string::npos) << text;
        EXPECT_NE(text.find("-pwd ***\n"), std::string::npos) << text;
    }
}

// A second -log starts a new file; the option text goes to the last one.
TEST_F(CommandLineLog, SecondLogReplacesTheFirst) {
    const std::string first = utf8(m_dir / "first.log");
    const std::string line = "-log " + first + " -ap x -log " + logPath();
    Parse p(line);
    p.runLog.close();
    EXPECT_EQ(readFile(m_dir / "first.log"), "command line: " + line + "\r\n");
    EXPECT_EQ(logText(), "command line: " + line + "\r\n-ap x\n");
}

TEST_F(CommandLineLog, LogIsCreatedOrTruncated) {
    writeFile(m_dir / "run.log", "old content that must go");
    Parse p(withLog("-verbose"));
    p.runLog.close();
    EXPECT_EQ(logText(), "command line: " + withLog("-verbose") + "\r\n");
}

// Command lines that open no run log; the option text is then dropped.
TEST_F(CommandLineLog, NoLogOpened) {
    const std::string cases[] = {
        "-logfile " + logPath(),
        "-ap x -log",
        // The quotes stay in the path, which names no creatable file.
        "-pwd secret -log \"" + logPath() + "\"",
        "-log " + utf8(m_dir / "missing" / "run.log"),
        // The path is the argument of -ap.
        "-ap -log " + logPath(),
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        Parse p(line);
        EXPECT_FALSE(p.runLog.isOpen());
        EXPECT_FALSE(logExists());
    }
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

}  // namespace
