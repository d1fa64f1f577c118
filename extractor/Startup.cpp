#include "Startup.h"

#include "CommandLine.h"
#include "ExtractionDriver.h"
#include "PayloadFormat.h"
#include "SettingNames.h"
#include "SfxContext.h"
#include "log/Logger.h"
#include "platform/DirectoryHandle.h"
#include "platform/SystemError.h"
#include "platform/FilePaths.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace {

// The build date the run log reports.
constexpr const char* kBuildDate = "Nov 24 2012";

bool settingsFailure(XString& failure, const char* text) {
    failure.setFromUtf8(text);
    return false;
}

// Written to the current directory when the program cannot read itself.
// The directory may be a shared one (a download folder): a file or link
// someone left under that name is replaced, never written through.
void writeErrorFile(const char* path, const StringBuffer& logText) {
    XString here;
    here.setFromUtf8(".");
    DirectoryHandle directory;
    QuiverHandle file;
    if (!directory.open(here, nullptr) ||
        !directory.createFile("sfxErrorLog.txt", DirectoryHandle::kDefaultFileMode, false, file, nullptr))
        return;
    StringBuffer text("Failed to open EXE: ");
    text.append(path);
    text.appendChar('\n');
    text.appendSb(logText);
    text.toLf();
    text.appendChar('\n');
    file.writeBytes(text.getString(), static_cast<uint64_t>(text.getSize()), nullptr, nullptr);
}

}  // namespace

bool GetSettings(SfxContext& ctx, XString& failure) {
    XString path;
    getModulePath(path);
    Logger log;
    log.enterContext("GetSettings", true);
    ctx.source.reset(FileDataSource::openFileDataSource(path.getUtf8(), &log));
    if (!ctx.source) {
        StringBuffer reason;
        qv::appendLastSystemReason(reason);
        log.leaveContext();
        StringBuffer logText;
        log.logAsText(logText);
        writeErrorFile(path.getUtf8(), logText);
        failure.setFromUtf8("Failed to open EXE: ");
        failure.appendUtf8(path.getUtf8());
        // A console shows one line with the system's reason; the message
        // box shows the log of what was tried.
        const bool oneLine = ctx.ui.showsSystemReasons();
        failure.appendUtf8(oneLine ? ": " : "\n");
        failure.appendUtf8(oneLine ? reason.getString() : logText.getString());
        return false;
    }
    PayloadReader& archive = ctx.archive;
    ctx.programSize = ctx.source->getFileSize();
    if (ctx.programSize < 0) return settingsFailure(failure, "Failed to get file size.");
    StringBuffer errorText;
    if (!archive.open(ctx.source.get(), errorText)) return settingsFailure(failure, errorText.getString());
    XString xml;
    if (archive.getInternalArg(payload::kSettingsArg, xml)) ctx.settings.loadXml(xml.getUtf8());
    return true;
}

bool InitInstance(SfxContext& ctx, UiWindow hiddenWindow, const char* commandLine) {
    ctx.noMessageLoop = false;
    // The command line is read even when the payload is not, so that the run
    // log opens and records the failure, and so that the failure is shown
    // as the command line asks (silently or in a message box).
    XString unreadable;
    bool settingsRead = GetSettings(ctx, unreadable);
    parseCommandLine(commandLine, ctx.optionSet, ctx.settings, ctx.password, ctx.runLog, ctx.options);

    RunLog& runLog = ctx.runLog;
    SfxConfig& settings = ctx.settings;
    if (runLog.isOpen()) {
        XString version, xml;
        settings.getText(setting::kVersionCreatedBy, version);
        runLog.write("Created by version %s\r\n",
                     version.isEmpty() ? "prior to 14.3.0" : version.getUtf8());
        runLog.write("%s\r\n", kBuildDate);
        settings.getXml(xml);
        runLog.write("%s\r\n", xml.getUtf8());
        runLog.reopen(2);
    }
    // Help, a usage error, listing and checking are the program's to do;
    // they extract nothing and read the payload, if at all, on their own.
    if (ctx.options.action != CommandLineOptions::Action::Extract) {
        ctx.noMessageLoop = true;
        return true;
    }
    // Without its payload the program has nothing to show or extract.
    if (!settingsRead) {
        showMessage(ctx, hiddenWindow, "Error", unreadable, false);
        return false;
    }

    if (ctx.options.silent) {
        // Whatever the settings ask for: no dialog, and the folder must be
        // known without one.
        ctx.noMessageLoop = true;
        if (!settings.hasUnzipTarget()) {
            XString text;
            text.setFromUtf8("No folder to extract to: give one with -unzipDir.");
            showMessage(ctx, hiddenWindow, "Error", text, false);
            ctx.exitCode = 1;
            return false;
        }
        runLog.write("Automatically unzipping...\r\n");
        return runExtraction(ctx, hiddenWindow);
    }
    if (settings.getBool(setting::kShowMain) || !settings.hasUnzipTarget()) {
        runLog.write("Showing main dialog...\r\n");
        if (!ctx.ui.runMainDialog(hiddenWindow)) {
            runLog.write("Failed to show the main dialog.\r\n");
            ctx.exitCode = 1;
            ctx.noMessageLoop = true;
        }
        return true;
    }
    ctx.noMessageLoop = true;
    if (settings.getBool(setting::kShowProgress)) {
        runLog.write("Showing progress dialog...\r\n");
        runLog.reopen(3);
        bool shown = ctx.ui.runProgressDialog(hiddenWindow);
        runLog.write("Created progress dialog...\r\n");
        runLog.reopen(4);
        if (!shown) {
            runLog.write("Failed to show the progress dialog.\r\n");
            ctx.exitCode = 1;
        }
        return true;
    }
    runLog.write("Automatically unzipping...\r\n");
    bool extracted = runExtraction(ctx, hiddenWindow);
    if (settings.getBool(setting::kShowFin) && !ctx.ui.runFinishDialog(hiddenWindow))
        runLog.write("Failed to show the finish dialog.\r\n");
    return extracted;
}

int finishRun(SfxContext& ctx, bool initialised, bool enteredMessageLoop) {
    RunLog& runLog = ctx.runLog;
    if (!initialised) {
        runLog.write("InitInstance failed.\r\n");
        return 1;
    }
    if (runLog.isOpen()) {
        runLog.write(enteredMessageLoop ? "Closing log from WinMain.\r\n"
                                        : "Return from WinMain without entering message loop...\r\n");
        runLog.write("exitCode = %d\r\n", ctx.exitCode);
        runLog.close();
    }
    return ctx.exitCode;
}
