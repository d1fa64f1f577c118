/*
 * Tests InitInstance, start-up as a whole, over a program file written for each case. The file is
 * an image alone or an image followed by a built payload whose settings come from the case. Each
 * call builds a fresh ProgramRun for the chosen option set and passes a RecordingUi, which counts
 * dialogs and keeps messages and notes instead of showing them. The tests then check the start-up
 * result, exit code, dialog counts, extracted files, run log and the presence of the error file.
 * The fixture moves the current directory into a temporary directory for each test, where an
 * unreadable program leaves its error file.
 */
#include "startup/Startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PayloadBuilder.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "startup/ProgramRun.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

// A fixed file time for the payload entry; kHidden is only passed through as the hidden window.
const uint64_t kTime = PayloadBuilder::fileTime(2023, 3, 1, 9, 0, 0);
UiWindow const kHidden = reinterpret_cast<UiWindow>(0x30);

// What the program file holds.
enum class Program { Package, NotAPackage, Missing };

// The search resumes after the inserted text, so a replacement that itself contains the searched
// text cannot loop: "{dir}/a {dir}/b" with "D" gives "D/a D/b".
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Start-up over a program file made for the case: a few bytes of program
// image, then a payload with one file whose settings are the case's (none
// when null). "{dir}" in the settings and the command line stands for the
// case's directory, where out/ and other/ are the targets and run.log the
// run log. The current directory is the case's too: an unreadable program
// leaves its error file there.
class StartupTest : public ::testing::Test {
protected:
    // The previous directory is saved so that TearDown can return to it.
    void SetUp() override {
        m_previous = fs::current_path();
        fs::current_path(m_dir.path());
    }
    // TearDown runs before the fixture's members are destroyed, so the current directory has
    // already left m_dir when its TempDir goes away.
    void TearDown() override { fs::current_path(m_previous); }

    // Missing writes no file, NotAPackage writes the image alone, and Package appends the payload.
    // Settings travel as the payload's xmlConfig entry after "{dir}" is substituted. The run log
    // is closed afterwards so that runLog() can read it, while m_run stays alive for the checks on
    // its state and request.
    Started start(Program program, const char* settings, const std::string& commandLine,
                  OptionSet optionSet) {
        const std::string dir = utf8(m_dir.path());
        const fs::path programFile = m_dir / "program.exe";
        if (program != Program::Missing) {
            PayloadBuilder b;
            if (settings)
                b.preamble({{"xmlConfig", replaced(settings, "{dir}", dir)}});
            else
                b.preamble();
            b.file("readme.txt", "read me", kTime).end();
            // The 512-byte image puts the payload at a non-zero offset in the program file.
            std::string image = "MZ" + std::string(510, '\x90');
            if (program == Program::Package) image += b.bytes();
            writeFile(programFile, image);
        }
        // Replaces any ProgramRun from the case before.
        m_run = std::make_unique<ProgramRun>(optionSet);
        XString path;
        setPath(path, programFile);
        const std::string line = replaced(commandLine, "{dir}", dir);
        const Started started = InitInstance(*m_run, m_ui, kHidden, path, line.c_str());
        m_run->runLog.close();
        return started;
    }

    // Cases without -log get an empty string rather than a missing-file error.
    std::string runLog() const {
        return fs::exists(m_dir / "run.log") ? readFile(m_dir / "run.log") : std::string();
    }

    TempDir m_dir;
    fs::path m_previous;
    RecordingUi m_ui;
    std::unique_ptr<ProgramRun> m_run;
};

// Each case: what the program file holds and its settings, the command
// line, and what start-up did: how it ended, the exit code, the dialogs it
// showed, where it extracted, the first message (shown or, in a silent
// run, noted) and a run-log line.
TEST_F(StartupTest, SettingsCommandLineAndMode) {
    // The trailing blank lets further options follow directly, as in kLog + "-silent".
    const char* const kLog = "-log {dir}/run.log ";
    // The table shows, for example, that settings inside an XML comment keep the defaults
    // (ShowMain 1 in the log), and that cut-short settings still give ShowMain 0 and extraction
    // into out. It also shows -unzipDir from the command line beating UnzipDir, and -silent
    // suppressing every dialog the settings ask for. "--bogus" stops extraction under
    // OptionSet::Console but is ignored under OptionSet::Windows.
    struct Case {
        const char* what;
        Program program;
        const char* settings;
        std::string commandLine;
        OptionSet optionSet;
        Started started;
        int exitCode;
        int mainDialogs, progressDialogs, finishDialogs;
        // The field checks that exactly this target, and not the other one, received readme.txt.
        const char* extractedInto;  // null: nothing extracted
        // Compared as a prefix of the first shown or noted message, which must be the only one and
        // have the caption "Error".
        const char* message;        // its start; null: none
        // Searched for anywhere in the run log.
        const char* logText;        // null: no run log
    } cases[] = {
        {"no settings: the defaults show the main dialog", Program::Package, nullptr, kLog,
         OptionSet::Windows, Started::MessageLoop, 0, 1, 0, 0, nullptr, nullptr,
         "Created by version prior to 14.3.0\r\nNov 24 2012\r\n"},
        {"settings that are no document: the defaults stay", Program::Package,
         "<!-- <SfxConfig><ShowMain>0</ShowMain><UnzipDir>{dir}/out</UnzipDir></SfxConfig> -->",
         kLog, OptionSet::Windows, Started::MessageLoop, 0, 1, 0, 0, nullptr, nullptr,
         "<ShowMain>1</ShowMain>"},
        {"settings cut short are read as far as they go", Program::Package,
         "<SfxConfig><ShowMain>0</ShowMain><UnzipDir>{dir}/out", kLog, OptionSet::Windows,
         Started::Done, 0, 0, 0, 0, "out", nullptr, "<ShowMain>0</ShowMain>"},
        {"no main dialog without a folder", Program::Package,
         "<SfxConfig><ShowMain>0</ShowMain></SfxConfig>", "", OptionSet::Windows,
         Started::MessageLoop, 0, 1, 0, 0, nullptr, nullptr, nullptr},
        {"the progress dialog", Program::Package,
         "<SfxConfig><ShowProgress>1</ShowProgress><UnzipDir>{dir}/out</UnzipDir></SfxConfig>", "",
         OptionSet::Windows, Started::Done, 0, 0, 1, 0, nullptr, nullptr, nullptr},
        {"no dialog: extracted at once, then the finish dialog", Program::Package,
         "<SfxConfig><UnzipDir>{dir}/out</UnzipDir><ShowFin>1</ShowFin>"
         "<VersionCreatedBy>15.0.1</VersionCreatedBy></SfxConfig>",
         kLog, OptionSet::Windows, Started::Done, 0, 0, 0, 1, "out", nullptr,
         "Created by version 15.0.1\r\n"},
        {"the command line's folder over the settings'", Program::Package,
         "<SfxConfig><UnzipDir>{dir}/out</UnzipDir></SfxConfig>",
         std::string(kLog) + "-unzipDir \"{dir}/other\"", OptionSet::Windows, Started::Done, 0, 0,
         0, 0, "other", nullptr, "<UnzipDir>"},
        {"-cleanup with a dry run over the settings", Program::Package,
         "<SfxConfig><UnzipDir>{dir}/out</UnzipDir><Cleanup>0</Cleanup></SfxConfig>",
         std::string(kLog) + "-cleanup -debug", OptionSet::Windows, Started::Done, 0, 0, 0, 0,
         nullptr, nullptr, "<Cleanup>1</Cleanup>"},
        {"-silent without a folder", Program::Package, nullptr, std::string(kLog) + "-silent",
         OptionSet::Windows, Started::Failed, 1, 0, 0, 0, nullptr,
         "No folder to extract to: give one with -unzipDir.",
         "Error: No folder to extract to: give one with -unzipDir.\r\n"},
        {"-silent over the dialogs the settings ask for", Program::Package,
         "<SfxConfig><ShowMain>1</ShowMain><ShowFin>1</ShowFin></SfxConfig>",
         "-silent -unzipDir {dir}/out", OptionSet::Windows, Started::Done, 0, 0, 0, 0, "out",
         nullptr, nullptr},
        {"a bad option extracts nothing", Program::Package,
         "<SfxConfig><UnzipDir>{dir}/out</UnzipDir></SfxConfig>", "--bogus", OptionSet::Console,
         Started::Done, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {"a console option is nothing to the Windows program", Program::Package,
         "<SfxConfig><UnzipDir>{dir}/out</UnzipDir></SfxConfig>", "--bogus", OptionSet::Windows,
         Started::Done, 0, 0, 0, 0, "out", nullptr, nullptr},
        {"a program without a payload", Program::NotAPackage, nullptr, kLog, OptionSet::Windows,
         Started::Failed, 0, 0, 0, 0, nullptr, "Failed to find marker.", "Created by version"},
        {"a program file that cannot be read", Program::Missing, nullptr, "", OptionSet::Windows,
         Started::Failed, 0, 0, 0, 0, nullptr, "Failed to open EXE: ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run before keeps the program file open; Windows refuses to
        // remove an open file.
        m_run.reset();
        // Leftovers from the case before are removed, so each existence check sees only this
        // case's output.
        for (const char* name : {"out", "other", "run.log", "program.exe", "sfxErrorLog.txt"})
            fs::remove_all(m_dir / name);
        // A fresh RecordingUi, so every count starts at zero.
        m_ui = RecordingUi();

        EXPECT_EQ(start(c.program, c.settings, c.commandLine, c.optionSet), c.started);
        EXPECT_EQ(m_run->state.exitCode, c.exitCode);
        EXPECT_EQ(m_ui.mainDialogs, c.mainDialogs);
        EXPECT_EQ(m_ui.progressDialogs, c.progressDialogs);
        EXPECT_EQ(m_ui.finishDialogs, c.finishDialogs);
        for (const char* target : {"out", "other"}) {
            const bool expected = c.extractedInto && std::string(c.extractedInto) == target;
            EXPECT_EQ(fs::exists(m_dir / target / "readme.txt"), expected) << target;
        }
        // A silent run records its errors as notes instead of message boxes, so the list is chosen
        // by the request's silent flag as start-up left it.
        const auto& shown = m_run->request.silent ? m_ui.notes : m_ui.messages;
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].caption, "Error");
            // rfind at position 0 is a starts-with test, since messages such as "Failed to open
            // EXE: " continue with further text.
            EXPECT_EQ(shown[0].text.rfind(c.message, 0), 0u) << shown[0].text;
        } else {
            EXPECT_TRUE(m_ui.messages.empty() && m_ui.notes.empty());
        }
        const std::string log = runLog();
        if (c.logText) {
            EXPECT_NE(log.find(c.logText), std::string::npos) << log;
        }
        // The error file appears only when the program file cannot be read.
        EXPECT_EQ(fs::exists(m_dir / "sfxErrorLog.txt"), c.program == Program::Missing);
    }
}

// The run log's opening lines come after the command line's, and show the
// settings with the command line applied; the password is never there.
TEST_F(StartupTest, RunLogOpening) {
    // With both dialogs turned off and a folder given, start-up ends without a message loop;
    // -debug makes it a dry run.
    EXPECT_EQ(
        start(Program::Package,
              "<SfxConfig><ShowMain>0</ShowMain><ShowProgress>0</ShowProgress></SfxConfig>",
              "-pwd secret -log {dir}/run.log -unzipDir {dir}/out -debug", OptionSet::Windows),
        Started::Done);
    const std::string log = runLog();
    const std::string dir = utf8(m_dir.path());
    // The command line is echoed on the first line with the password's value replaced by "***".
    EXPECT_EQ(log.rfind("command line: -pwd *** -log " + dir + "/run.log -unzipDir " + dir +
                            "/out -debug\r\n",
                        0),
              0u)
        << log;
    // Everything checked after this point is located relative to the opening block.
    const size_t opening = log.find("Created by version prior to 14.3.0\r\nNov 24 2012\r\n<?xml");
    ASSERT_NE(opening, std::string::npos) << log;
    // Text produced from the command line precedes the opening.
    EXPECT_LT(log.find("-unzipDir " + dir + "/out\nquoted-printable"), opening) << log;
    // The settings written after the opening include <Debug>1</Debug>, which shows that the
    // command line was applied to them.
    EXPECT_NE(log.find("<Debug>1</Debug>", opening), std::string::npos) << log;
    EXPECT_NE(log.find("Log opened from internal point 2\r\n", opening), std::string::npos) << log;
    // "secret" appears nowhere in the log: neither the echoed command line nor the settings carry
    // the password.
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    // A dry run: read, nothing written.
    EXPECT_FALSE(fs::exists(m_dir / "out" / "readme.txt"));
    // The dry run writes no file but still logs completion.
    EXPECT_NE(log.find("Unzip complete...\r\n"), std::string::npos) << log;
}

}  // namespace
