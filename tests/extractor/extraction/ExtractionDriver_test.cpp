/*
 * Tests for the extraction driver's path helpers and for what a whole extraction run does after
 * unpacking. Each run case builds a payload with one folder and one file, opens it from memory and
 * points the request's run log and target at a fresh temporary directory. It then lets the case
 * change the request and runs the extraction. The case is judged by the exit code, whether the
 * files and the target folder remain, the ordered and forbidden lines of the log, and the single
 * message shown, if any.
 */
#include "extraction/ExtractionDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExtractorParts.h"
#include "PayloadBuilder.h"
#include "TempDir.h"
#include "extraction/ExtractionDirectory.h"
#include "streams/MemoryDataSource.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

// Runs of backslashes shrink to one, except at the start, where a run keeps two for a network
// path: "\\\\\\\\server" as written here (four backslashes) gives "\\\\server" (two), and the
// 5000-backslash run also gives two.
TEST(ExtractionDriverTest, RunsOfBackslashesBecomeOne) {
    const std::string longRun(5000, '\\');
    const struct {
        const char* text;
        const char* collapsed;
    } cases[] = {
        {"C:\\\\dir\\\\\\\\sub\\", "C:\\dir\\sub\\"},
        {"\\\\server\\\\share\\\\x", "\\\\server\\share\\x"},
        {"\\\\\\\\server\\share", "\\\\server\\share"},
        {"\\single", "\\single"},
        {"plain", "plain"},
        {"", ""},
        {longRun.c_str(), "\\\\"},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters are traced, so the 5000-character case stays readable.
        SCOPED_TRACE(std::string(c.text).substr(0, 40));
        StringBuffer text(c.text);
        collapseBackslashes(text);
        EXPECT_STREQ(text.getString(), c.collapsed);
    }
}

#ifndef _WIN32
// The name is the temporary file's without its ".tmp", also where a folder
// above holds a dot: nothing of the folder's own name is cut off.
TEST(ExtractionDriverTest, TempDirNameLosesOnlyTheExtension) {
    TempDir dir;
    // The "user.name" folder has a dot in it, so cutting the name at the first dot would wrongly
    // shorten the folder.
    const std::string dotted = utf8(dir / "user.name");
    ASSERT_TRUE(std::filesystem::create_directory(dir / "user.name"));
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", dotted.c_str(), 1);
    StringBuffer name;
    const bool made = makeTempDirName(name);
    // TMPDIR is put back before the result is asserted, so a failing assertion cannot leak the
    // changed variable into later tests.
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_TRUE(made);
    // The programs speak of paths in the Windows form.
    std::string text = name.getString();
    for (char& c : text)
        if (c == '\\') c = '/';
    const std::string prefix = dotted + "/qvz_";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    // After "qvz_" exactly four characters follow, and no dot appears past the folder's path, so
    // ".tmp" is gone but the folder name is whole.
    EXPECT_EQ(text.size(), prefix.size() + 4) << text;
    EXPECT_EQ(text.find('.', dotted.size()), std::string::npos) << text;
}
#endif

// The steps after the extraction, as the request asks: whether cleanup
// can follow, what a dry run leaves out, a setup program that does not
// start. The directory asked for is out/, made by the run; the payload
// holds docs/readme.txt.
TEST(ExtractionDriverTest, CleanupDryRunAndSetup) {
    struct Case {
        const char* what;
        std::function<void(RunRequest&)> ask;
        int exitCode;
        bool filesStay;
        // Each entry is searched from where the previous one was found, so the entries must appear
        // in the log in this order.
        std::vector<std::string> logged;  // in this order
        std::vector<std::string> notLogged;
        const char* message;  // its start; null: none
    } cases[] = {
        {"cleanup: everything goes again",
         [](RunRequest& r) { r.cleanup = true; },
         0,
         false,
         {"cleanup is requested...\r\n", "Unzip complete...\r\n", "(deleteFile) docs\\readme.txt",
          "(deleteDir) docs\r\n", "processing undo list...\r\n(deleteDir) "},
         {"cannot cleanup"},
         nullptr},
        {"cleanup without waiting for the setup program",
         [](RunRequest& r) {
             r.cleanup = true;
             r.waitForSetup = false;
         },
         0,
         true,
         {"cleanup is requested...\r\nWaitForSetup if false, therefore cannot cleanup files.\r\n"},
         {"(deleteFile)"},
         nullptr},
        {"AutoExit not 1 still rules cleanup out",
         [](RunRequest& r) {
             r.cleanup = true;
             r.autoExitSet = true;
         },
         0,
         true,
         {"cleanup is requested...\r\nAutoExit if true, therefore cannot cleanup files.\r\n"},
         {"(deleteFile)"},
         nullptr},
        {"a dry run makes nothing and starts nothing",
         [](RunRequest& r) {
             r.dryRun = true;
             r.setupExe.setFromUtf8("setup.exe");
         },
         0,
         false,
         {"unzipDir = [", "Final unzip dir: [",
          "Unzip complete...\r\nsetup filename: [setup.exe]\r\n"},
         {"Check/create extract dir", "running exe"},
         nullptr},
        {"a setup program that does not start",
         [](RunRequest& r) {
             r.cleanup = true;
             // The doubled slash is logged as written but run as "bin\\setup.exe", showing that
             // slashes become backslashes and runs of them collapse.
             r.setupExe.setFromUtf8("bin//setup.exe");
             r.setupArgs.setFromUtf8("/quiet");
         },
         1,
         false,
         {"setup filename: [bin//setup.exe]\r\nsetup args: [/quiet]\r\n",
          "running exe: [bin\\setup.exe]\r\n", "full path to auto-run EXE: [",
          "(deleteFile) docs\\readme.txt", "failed to run: [bin\\setup.exe]\r\n"},
         {"waiting for setup"},
         "Failed to run bin\\setup.exe, working dir = "},
    };
    const uint64_t time = PayloadBuilder::fileTime(2022, 6, 1, 12, 0, 0);
    PayloadBuilder b;
    b.preamble().directory("docs", time).file("docs/readme.txt", "read me", time).end();
    // The payload lives outside the loop because each source only borrows its bytes.
    const std::string payload = b.bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        ExtractorParts parts;
        MemoryDataSource source;
        source.initBorrowed(payload.data(), static_cast<uint32_t>(payload.size()));
        StringBuffer error;
        ASSERT_TRUE(parts.archive.open(&source, error)) << error.getString();
        // The log is closed before it is read back, so everything written is on disk when it is
        // checked.
        ASSERT_TRUE(parts.runLog.create(utf8(root / "run.log").c_str()));
        parts.request.threads = 1;
        parts.request.verbose = true;
        setPath(parts.request.unzipDir, root / "out");
        c.ask(parts.request);
        // The run may change the working directory; it must hand back the one it found.
        const fs::path before = fs::current_path();

        ExtractionRun run = parts.run();
        EXPECT_TRUE(runExtraction(run, nullptr));
        parts.runLog.close();
        const std::string log = readFile(root / "run.log");
        EXPECT_EQ(fs::current_path(), before);
        EXPECT_EQ(parts.state.exitCode, c.exitCode);
        // When cleanup removes the files it also removes the target folder the run made; a dry run
        // never makes either.
        EXPECT_EQ(fs::exists(root / "out" / "docs" / "readme.txt"), c.filesStay);
        // The directory the run made goes when empty.
        EXPECT_EQ(fs::exists(root / "out"), c.filesStay);
        size_t at = 0;
        for (const std::string& line : c.logged) {
            const size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << log;
            // The next search starts at this hit, not after it, so two entries may match at the
            // same place.
            if (found != std::string::npos) at = found;
        }
        for (const std::string& line : c.notLogged)
            EXPECT_EQ(log.find(line), std::string::npos) << line;
        if (c.message) {
            ASSERT_EQ(parts.ui.messages.size(), 1u);
            // An rfind at position 0 returns 0 exactly when the message starts with the expected
            // text.
            EXPECT_EQ(parts.ui.messages[0].text.rfind(c.message, 0), 0u)
                << parts.ui.messages[0].text;
        } else {
            EXPECT_TRUE(parts.ui.messages.empty());
        }
    }
}

}  // namespace
