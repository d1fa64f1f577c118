#include "startup/DialogCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ExtractorParts.h"
#include "PayloadBuilder.h"
#include "RecordingUi.h"
#include "TempDir.h"
#include "extraction/ExtractionDriver.h"
#include "platform/FilePaths.h"
#include "startup/DialogProgress.h"
#include "streams/MemoryDataSource.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kTime = PayloadBuilder::fileTime(2022, 6, 1, 12, 0, 0);
UiWindow const kDialog = reinterpret_cast<UiWindow>(0x10);

// Start-up's reading steps over a payload held in payload, which must
// outlive the parts' use of source.
void loadPayload(ExtractorParts& parts, MemoryDataSource& source, const std::string& payload) {
    source.initBorrowed(payload.data(), static_cast<uint32_t>(payload.size()));
    parts.archive.setSource(&source);
    StringBuffer error;
    ASSERT_TRUE(parts.archive.findMarker());
    ASSERT_TRUE(parts.archive.readInternalHeader(error));
    ASSERT_TRUE(parts.archive.readInternalArgs());
}

std::string fieldOf(ExtractorParts& parts) {
    XString field;
    DialogCommands(parts.request, parts.run()).initialUnzipDirectory(field);
    return field.getUtf8();
}

void setText(XString& text, const std::string& utf8) { text.setFromUtf8(utf8.c_str()); }

// The main and progress dialogs' commands over a payload read the way
// start-up reads it, with the run log in its own directory.
class DialogCommandsTest : public ::testing::Test {
protected:
    void load(const PayloadBuilder& b) {
        m_payload = b.bytes();
        // The program image before the payload.
        progress =
            std::make_unique<DialogProgress>(ui, static_cast<int64_t>(m_payload.size()) + 4096);
        ctx.progress = progress.get();
        loadPayload(ctx, m_source, m_payload);
    }
    void loadPlain() {
        PayloadBuilder b;
        b.preamble().directory("docs", kTime).file("docs/readme.txt", "read me", kTime).end();
        load(b);
    }

    bool unzipTo(const std::string& directory) {
        XString field;
        field.setFromUtf8(directory.c_str());
        return DialogCommands(ctx.request, ctx.run()).unzipFromMainDialog(kDialog, field);
    }

    TempDir m_root;
    std::string m_payload;
    MemoryDataSource m_source;
    ExtractorParts ctx;
    RecordingUi& ui = ctx.ui;
    std::unique_ptr<DialogProgress> progress;
};

// The field shows UnzipDir, else DefaultDir, else the current directory;
// "null" in either setting stands for an empty field.
TEST(InitialUnzipDirectory, TakesTheFirstSettingThatIsSet) {
    XString cwd;
    getCurrentDirectory(cwd);
    struct Case {
        const char *unzipDir, *defaultDir, *expected;
    } cases[] = {
        {"C:\\Program Files\\Tool", "D:\\other", "C:\\Program Files\\Tool"},
        {"null", "D:\\other", ""},
        {"", "D:\\other", "D:\\other"},
        {"", "null", ""},
        {"", "", cwd.getUtf8()},
        {"Ключ\\ファイル", "", "Ключ\\ファイル"},
        {"NULL", "", "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unzipDir) + " / " + c.defaultDir);
        ExtractorParts parts;
        setText(parts.request.unzipDir, c.unzipDir);
        setText(parts.request.defaultDir, c.defaultDir);
        EXPECT_EQ(fieldOf(parts), c.expected);
    }
}

// AutoTemp makes a fresh temporary directory name, asks for it as the
// directory and creates nothing; a directory asked for wins over it.
TEST(InitialUnzipDirectory, AutoTempNamesANewTemporaryDirectory) {
    ExtractorParts ctx;
    ctx.request.autoTemp = true;
    setText(ctx.request.defaultDir, "D:\\other");
    const std::string first = fieldOf(ctx);
    EXPECT_EQ(ctx.request.unzipDir.getUtf8(), first);
    const fs::path path = systemPath(first);
    EXPECT_EQ(path.filename().string().rfind("qvz", 0), 0u) << first;
    EXPECT_EQ(path.filename().string().find('.'), std::string::npos) << first;
    EXPECT_TRUE(fs::is_directory(path.parent_path())) << first;
    EXPECT_FALSE(fs::exists(path)) << first;
    // Now UnzipDir is set: the same name again.
    EXPECT_EQ(fieldOf(ctx), first);
}

TEST_F(DialogCommandsTest, EmptyFieldWarnsAndExtractsNothing) {
    loadPlain();
    setText(ctx.request.unzipDir, "kept");
    EXPECT_FALSE(unzipTo(""));
    EXPECT_EQ(ui.messages,
              (std::vector<RecordingUi::Message>{{"Warning", "Please enter an unzip directory."}}));
    EXPECT_STREQ(ctx.request.unzipDir.getUtf8(), "kept");
    EXPECT_TRUE(ui.controlTexts.empty());
    EXPECT_TRUE(ui.disabled.empty());
    EXPECT_EQ(ui.quits, 0);
    EXPECT_TRUE(fs::is_empty(m_root.path()));
}

// Unzip runs the extraction into the typed directory, shows "Finished!",
// fills the bar, shows the finish dialog with ShowFin and keeps the dialog
// open while the setup program is waited for.
TEST_F(DialogCommandsTest, UnzipExtractsIntoTheTypedDirectory) {
    loadPlain();
    ctx.request.showFinish = true;
    ui.dialogs().main = kDialog;
    const fs::path target = m_root.path() / "new dir" / "Ключ";
    EXPECT_TRUE(unzipTo(utf8(target)));
    EXPECT_EQ(readFile(target / "docs" / "readme.txt"), "read me");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.controlTexts,
              (std::vector<std::pair<int, std::string>>{{kIdResultLabel, "Finished!"}}));
    EXPECT_EQ(ui.disabled, (std::vector<std::pair<UiWindow, int>>{{kDialog, kIdUnzipButton}}));
    ASSERT_FALSE(ui.progressBars.empty());
    EXPECT_EQ(ui.progressBars.front(), std::make_pair(kDialog, 0));
    EXPECT_EQ(ui.progressBars.back(), std::make_pair(kDialog, 100));
    EXPECT_EQ(ui.finishDialogs, 1);
    EXPECT_TRUE(ui.endedDialogs.empty());
    EXPECT_EQ(ui.quits, 0);
    EXPECT_EQ(ctx.state.exitCode, 0);
    EXPECT_EQ(ctx.request.unzipDir.getUtf8(), utf8(target));
}

TEST_F(DialogCommandsTest, DamagedPayloadShowsError) {
    PayloadBuilder b;
    b.preamble()
        .entry(2, "broken.txt", kTime, 0x20)
        .chunk(0x10, "not deflate data")
        .endOfFile()
        .end();
    load(b);
    EXPECT_TRUE(unzipTo(utf8(m_root.path() / "out")));
    EXPECT_EQ(ui.controlTexts,
              (std::vector<std::pair<int, std::string>>{{kIdResultLabel, "Error!"}}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.finishDialogs, 0);
    EXPECT_EQ(ctx.state.exitCode, 1);
    EXPECT_FALSE(fs::exists(m_root.path() / "out" / "broken.txt"));
}

// A silent run never shows the password dialog nor a message box: a
// missing or wrong password ends it, its message in the run log and noted.
TEST_F(DialogCommandsTest, SilentRunNeverAsksForThePassword) {
    struct Case {
        const char* given;
        bool extracted;
        const char* note;  // null: none
    } cases[] = {
        {"letmein", true, nullptr},
        {"wrong", false, "Incorrect password."},
        {"", false, "The package is encrypted: give its password with -pwd or -pwdfile."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ExtractorParts caseCtx;
        RecordingUi& caseUi = caseCtx.ui;
        caseUi.passwords = {"letmein"};
        caseCtx.request.silent = true;
        caseCtx.password.setString(c.given);
        caseCtx.request.encryption = true;
        PayloadBuilder b;
        b.encryptWith("letmein", 256).preamble().file("secret.txt", "the secret", kTime).end();
        const std::string payload = b.bytes();
        MemoryDataSource source;
        loadPayload(caseCtx, source, payload);
        TempDir logDir;
        ASSERT_TRUE(caseCtx.runLog.create(utf8(logDir.path() / "run.log").c_str()));
        const fs::path target = m_root.path() / (std::string("silent-") + c.given);
        setText(caseCtx.request.unzipDir, utf8(target));

        ExtractionRun run = caseCtx.run();
        EXPECT_EQ(runExtraction(run, nullptr), c.extracted);
        caseCtx.runLog.close();
        const std::string log = readFile(logDir.path() / "run.log");
        EXPECT_EQ(caseUi.passwordDialogs, 0);
        EXPECT_TRUE(caseUi.messages.empty());
        EXPECT_EQ(fs::exists(target / "secret.txt"), c.extracted);
        EXPECT_EQ(caseCtx.state.exitCode, c.extracted ? 0 : 1);
        if (c.note) {
            EXPECT_EQ(caseUi.notes, (std::vector<RecordingUi::Message>{{"Error", c.note}}));
            EXPECT_NE(log.find(std::string("Error: ") + c.note + "\r\nPassword is incorrect.\r\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_TRUE(caseUi.notes.empty());
        }
    }
}

// The password dialog comes back after a wrong password until the right
// one is typed; Cancel ends the run with nothing extracted.
TEST_F(DialogCommandsTest, PasswordDialogLoopsUntilRightOrCancelled) {
    struct Case {
        std::deque<std::string> typed;
        bool extracted;
        int dialogs;
        size_t wrongMessages;
    } cases[] = {
        {{"letmein"}, true, 1, 0},
        {{"wrong", "", "Letmein", "letmein"}, true, 4, 2},
        {{}, false, 1, 0},
        {{"wrong"}, false, 2, 1},
    };
    for (const Case& c : cases) {
        ExtractorParts caseCtx;
        RecordingUi& caseUi = caseCtx.ui;
        caseUi.passwords = c.typed;
        caseCtx.request.encryption = true;
        PayloadBuilder b;
        b.encryptWith("letmein", 256).preamble().file("secret.txt", "the secret", kTime).end();
        const std::string payload = b.bytes();
        MemoryDataSource source;
        loadPayload(caseCtx, source, payload);
        TempDir logDir;
        ASSERT_TRUE(caseCtx.runLog.create(utf8(logDir.path() / "run.log").c_str()));

        const fs::path target =
            m_root.path() / ("out" + std::to_string(c.dialogs) + (c.extracted ? "y" : "n"));
        XString field;
        field.setFromUtf8(utf8(target).c_str());
        DialogCommands(caseCtx.request, caseCtx.run()).unzipFromMainDialog(kDialog, field);
        caseCtx.runLog.close();
        const std::string log = readFile(logDir.path() / "run.log");

        EXPECT_EQ(caseUi.passwordDialogs, c.dialogs);
        EXPECT_EQ(caseUi.messages.size(), c.wrongMessages);
        for (const auto& m : caseUi.messages) EXPECT_EQ(m.text, "Incorrect password.");
        EXPECT_EQ(fs::exists(target / "secret.txt"), c.extracted);
        EXPECT_EQ(caseUi.controlTexts.back().second, c.extracted ? "Finished!" : "Error!");
        EXPECT_EQ(caseCtx.state.exitCode, c.extracted ? 0 : 1);
        EXPECT_EQ(log.find("Password is incorrect.\r\n") != std::string::npos, !c.extracted) << log;
        EXPECT_EQ(caseCtx.state.passwordCancelled, c.typed.empty() || !c.extracted);
    }
}

// The first start command runs the extraction and ends the dialog with
// that command; with ShowFin the finish dialog follows, otherwise the
// quit message. Later commands do nothing.
TEST_F(DialogCommandsTest, ProgressDialogStartsOnce) {
    for (bool showFin : {false, true}) {
        SCOPED_TRACE(showFin);
        ExtractorParts caseCtx;
        RecordingUi& caseUi = caseCtx.ui;
        PayloadBuilder b;
        b.preamble().file("a.txt", std::string(300000, 'a'), kTime, 0x20, 100000).end();
        const std::string payload = b.bytes();
        DialogProgress caseProgress(caseUi, static_cast<int64_t>(payload.size()));
        caseCtx.progress = &caseProgress;
        MemoryDataSource source;
        loadPayload(caseCtx, source, payload);
        const fs::path target = m_root.path() / (showFin ? "fin" : "plain");
        setText(caseCtx.request.unzipDir, utf8(target));
        caseCtx.request.showFinish = showFin;
        caseUi.dialogs().progress = kDialog;

        DialogCommands commands(caseCtx.request, caseCtx.run());
        commands.unzipFromProgressDialog(kDialog);
        commands.unzipFromProgressDialog(kDialog);
        EXPECT_EQ(readFile(target / "a.txt"), std::string(300000, 'a'));
        EXPECT_EQ(caseUi.endedDialogs,
                  (std::vector<std::pair<UiWindow, int>>{{kDialog, kIdStartCommand}}));
        EXPECT_EQ(caseUi.finishDialogs, showFin ? 1 : 0);
        EXPECT_EQ(caseUi.quits, showFin ? 0 : 1);
        // The bar moves with the payload read and only forwards; the driver
        // fills it at the end.
        ASSERT_GE(caseUi.progressBars.size(), 3u);
        for (size_t i = 1; i < caseUi.progressBars.size(); ++i)
            EXPECT_GT(caseUi.progressBars[i].second, caseUi.progressBars[i - 1].second);
        EXPECT_EQ(caseUi.progressBars.back().second, 100);
    }
}

// The bar is the share of the program file consumed: it advances only, and
// both dialogs share the last percentage.
TEST_F(DialogCommandsTest, ProgressPercentOfTheProgramFile) {
    DialogProgress bars(ui, 2000);
    UiWindow const mainWindow = reinterpret_cast<UiWindow>(0x20);
    bars.onProgress(19, 0);  // 0.95 %: nothing to show
    ui.dialogs().main = mainWindow;
    bars.onProgress(1, 0);     // 1 %
    bars.onProgress(9, 0);     // 1.45 %
    bars.onProgress(1971, 0);  // 100 %
    ui.dialogs().progress = kDialog;
    bars.onProgress(0, 0);
    EXPECT_EQ(ui.progressBars,
              (std::vector<std::pair<UiWindow, int>>{{mainWindow, 1}, {mainWindow, 100}}));
}

}  // namespace
