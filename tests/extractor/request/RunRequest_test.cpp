#include "request/RunRequest.h"

#include <gtest/gtest.h>

#include "request/CommandLine.h"
#include "request/RunLog.h"
#include "request/SfxConfig.h"
#include "text/StringBuffer.h"

namespace {

// The request of a settings document (the defaults for null) and options.
void requestOf(const char* doc, const CommandLineOptions& options, RunRequest& request) {
    SfxConfig settings;
    if (doc) {
        ASSERT_TRUE(settings.loadXml(doc)) << doc;
    }
    readRunRequest(settings, options, request);
}

TEST(RunRequest, HasUnzipTarget) {
    struct Case {
        const char* doc;
        bool expected;
    };
    const Case cases[] = {
        {nullptr, false},
        {"<SfxConfig/>", false},
        {"<SfxConfig><AutoTemp>1</AutoTemp></SfxConfig>", true},
        {"<SfxConfig><UnzipDir>C:\\x</UnzipDir></SfxConfig>", true},
        {"<SfxConfig><UnzipDir></UnzipDir><AutoTemp>0</AutoTemp></SfxConfig>", false},
        {"<SfxConfig><UnzipDir>  </UnzipDir></SfxConfig>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc ? c.doc : "defaults");
        RunRequest request;
        requestOf(c.doc, CommandLineOptions(), request);
        EXPECT_EQ(request.hasUnzipTarget(), c.expected);
    }
}

// Cleanup and AutoExit are read as integers; AutoExit ends the program
// only as the text "1" exactly, while any other value not 0 still rules
// cleanup out. A loaded document replaces every default, so a document
// without WaitForSetup or ShowMain turns them off.
TEST(RunRequest, IntegerAndTextReadings) {
    struct Case {
        const char* doc;
        bool cleanup, autoExitSet, exitOnceSetupStarted, waitForSetup, showMain;
    };
    const Case cases[] = {
        {nullptr, false, false, false, true, true},
        {"<SfxConfig/>", false, false, false, false, false},
        {"<SfxConfig><Cleanup>1</Cleanup><WaitForSetup>1</WaitForSetup></SfxConfig>", true, false,
         false, true, false},
        {"<SfxConfig><Cleanup>2</Cleanup></SfxConfig>", true, false, false, false, false},
        {"<SfxConfig><Cleanup>true</Cleanup></SfxConfig>", false, false, false, false, false},
        {"<SfxConfig><AutoExit>1</AutoExit><ShowMain>1</ShowMain></SfxConfig>", false, true, true,
         false, true},
        {"<SfxConfig><AutoExit>2</AutoExit></SfxConfig>", false, true, false, false, false},
        {"<SfxConfig><AutoExit>01</AutoExit></SfxConfig>", false, true, false, false, false},
        {"<SfxConfig><AutoExit>0</AutoExit></SfxConfig>", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc ? c.doc : "defaults");
        RunRequest request;
        requestOf(c.doc, CommandLineOptions(), request);
        EXPECT_EQ(request.cleanup, c.cleanup);
        EXPECT_EQ(request.autoExitSet, c.autoExitSet);
        EXPECT_EQ(request.exitOnceSetupStarted, c.exitOnceSetupStarted);
        EXPECT_EQ(request.waitForSetup, c.waitForSetup);
        EXPECT_EQ(request.showMain, c.showMain);
    }
}

// The texts come as the settings hold them, and what the command line
// asks beyond the settings comes with them; the settings of the command
// line (-unzipDir, -cleanup) are already in the document.
TEST(RunRequest, TextsAndCommandLine) {
    SfxConfig settings;
    ASSERT_TRUE(settings.loadXml(
        "<SfxConfig><SetupExe>bin\\setup.exe</SetupExe><SetupExeArgs>/q \"a b\"</SetupExeArgs>"
        "<ErrPwdCaption>Falsches Passwort</ErrPwdCaption><ErrPwdTitle>Fehler</ErrPwdTitle>"
        "<DefaultDir>%ProgramFiles%\\Tool</DefaultDir><Debug>1</Debug><Verbose>1</Verbose>"
        "<Encryption>1</Encryption><ShowFin>1</ShowFin></SfxConfig>"));
    StringBuffer password;
    RunLog runLog;
    CommandLineOptions options;
    parseCommandLine("-unzipDir \"C:\\Out Dir\" -silent -threads 3", OptionSet::Windows, settings,
                     password, runLog, options);
    RunRequest request;
    readRunRequest(settings, options, request);
    EXPECT_STREQ(request.setupExe.getUtf8(), "bin\\setup.exe");
    EXPECT_STREQ(request.setupArgs.getUtf8(), "/q \"a b\"");
    EXPECT_STREQ(request.wrongPasswordText.getUtf8(), "Falsches Passwort");
    EXPECT_STREQ(request.wrongPasswordCaption.getUtf8(), "Fehler");
    EXPECT_STREQ(request.defaultDir.getUtf8(), "C:\\Out Dir");
    EXPECT_STREQ(request.unzipDir.getUtf8(), "C:\\Out Dir");
    EXPECT_TRUE(request.unzipDirNamed);
    EXPECT_TRUE(request.dryRun);
    EXPECT_TRUE(request.verbose);
    EXPECT_TRUE(request.encryption);
    EXPECT_TRUE(request.showFinish);
    EXPECT_FALSE(request.showProgress);
    EXPECT_TRUE(request.silent);
    EXPECT_EQ(request.threads, 3u);

    RunRequest plain;
    requestOf(nullptr, CommandLineOptions(), plain);
    EXPECT_FALSE(plain.unzipDirNamed);
    EXPECT_FALSE(plain.silent);
    EXPECT_EQ(plain.threads, 0u);
    EXPECT_TRUE(plain.setupExe.isEmpty());
}

}  // namespace
