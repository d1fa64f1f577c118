#include "startup/Startup.h"

#include "extraction/ExtractionDriver.h"
#include "extraction/ExtractionRun.h"
#include "extraction/RunMessages.h"
#include "log/Logger.h"
#include "payload/PayloadFormat.h"
#include "platform/DirectoryHandle.h"
#include "platform/FilePaths.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "request/CommandLine.h"
#include "request/SettingNames.h"
#include "startup/DialogCommands.h"
#include "startup/DialogProgress.h"
#include "startup/ProgramRun.h"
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
        !directory.createFile("sfxErrorLog.txt", DirectoryHandle::kDefaultFileMode, false, file,
                              nullptr))
        return;
    StringBuffer text("Failed to open EXE: ");
    text.append(path);
    text.appendChar('\n');
    text.appendSb(logText);
    text.toLf();
    text.appendChar('\n');
    file.writeBytes(text.getString(), static_cast<uint64_t>(text.getSize()), nullptr, nullptr);
}

// The run log's opening lines: the packer's version, the build and the
// settings as the command line left them.
void logOpening(ProgramRun& run) {
    RunLog& runLog = run.runLog;
    if (!runLog.isOpen()) return;
    XString version, xml;
    run.settings.getText(setting::kVersionCreatedBy, version);
    runLog.write("Created by version %s\r\n",
                 version.isEmpty() ? "prior to 14.3.0" : version.getUtf8());
    runLog.write("%s\r\n", kBuildDate);
    run.settings.getXml(xml);
    runLog.write("%s\r\n", xml.getUtf8());
    runLog.reopen(2);
}

Started extracted(bool ok) { return ok ? Started::Done : Started::Failed; }

// A silent run: no dialog, and the folder must be known without one.
Started extractSilently(ExtractionRun& extraction, UiWindow hiddenWindow) {
    if (!extraction.request.hasUnzipTarget()) {
        XString text;
        text.setFromUtf8("No folder to extract to: give one with -unzipDir.");
        showMessage(extraction, hiddenWindow, "Error", text, false);
        extraction.state.exitCode = 1;
        return Started::Failed;
    }
    extraction.runLog.write("Automatically unzipping...\r\n");
    return extracted(runExtraction(extraction, hiddenWindow));
}

// The mode the request asks for, the extraction run by it.
Started enterMode(RunRequest& request, ExtractionRun& extraction, UiWindow hiddenWindow) {
    if (request.silent) return extractSilently(extraction, hiddenWindow);
    SfxUi& ui = extraction.ui;
    RunLog& runLog = extraction.runLog;
    DialogCommands commands(request, extraction);
    if (request.showMain || !request.hasUnzipTarget()) {
        runLog.write("Showing main dialog...\r\n");
        if (ui.runMainDialog(hiddenWindow, commands)) return Started::MessageLoop;
        runLog.write("Failed to show the main dialog.\r\n");
        extraction.state.exitCode = 1;
        return Started::Done;
    }
    if (request.showProgress) {
        runLog.write("Showing progress dialog...\r\n");
        runLog.reopen(3);
        bool shown = ui.runProgressDialog(hiddenWindow, commands);
        runLog.write("Created progress dialog...\r\n");
        runLog.reopen(4);
        if (!shown) {
            runLog.write("Failed to show the progress dialog.\r\n");
            extraction.state.exitCode = 1;
        }
        return Started::Done;
    }
    runLog.write("Automatically unzipping...\r\n");
    const bool ok = runExtraction(extraction, hiddenWindow);
    if (request.showFinish && !ui.runFinishDialog(hiddenWindow))
        runLog.write("Failed to show the finish dialog.\r\n");
    return extracted(ok);
}

}  // namespace

bool GetSettings(ProgramRun& run, const SfxUi& ui, const XString& programPath, XString& failure) {
    const char* path = programPath.getUtf8();
    Logger log;
    log.enterContext("GetSettings", true);
    run.source.reset(FileDataSource::openFileDataSource(path, &log));
    if (!run.source) {
        StringBuffer reason;
        qv::appendLastSystemReason(reason);
        log.leaveContext();
        StringBuffer logText;
        log.logAsText(logText);
        writeErrorFile(path, logText);
        failure.setFromUtf8("Failed to open EXE: ");
        failure.appendUtf8(path);
        // A console shows one line with the system's reason; the message
        // box shows the log of what was tried.
        const bool oneLine = ui.showsSystemReasons();
        failure.appendUtf8(oneLine ? ": " : "\n");
        failure.appendUtf8(oneLine ? reason.getString() : logText.getString());
        return false;
    }
    run.programSize = run.source->getFileSize();
    if (run.programSize < 0) return settingsFailure(failure, "Failed to get file size.");
    StringBuffer errorText;
    if (!run.archive.open(run.source.get(), errorText))
        return settingsFailure(failure, errorText.getString());
    XString xml;
    if (run.archive.getInternalArg(payload::kSettingsArg, xml)) run.settings.loadXml(xml.getUtf8());
    return true;
}

Started InitInstance(ProgramRun& run, SfxUi& ui, UiWindow hiddenWindow, const XString& programPath,
                     const char* commandLine) {
    // The command line is read even when the payload is not, so that the run
    // log opens and records the failure, and so that the failure is shown
    // as the command line asks (silently or in a message box).
    XString unreadable;
    const bool settingsRead = GetSettings(run, ui, programPath, unreadable);
    parseCommandLine(commandLine, run.optionSet, run.settings, run.password, run.runLog,
                     run.options);
    readRunRequest(run.settings, run.options, run.request);
    logOpening(run);
    // Help, a usage error, listing and checking are the program's to do;
    // they extract nothing and read the payload, if at all, on their own.
    if (run.options.action != CommandLineOptions::Action::Extract) return Started::Done;

    DialogProgress progress(ui, run.programSize);
    ExtractionRun extraction{ui,          run.runLog, run.archive, run.password,
                             run.request, run.state,  &progress};
    // Without its payload the program has nothing to show or extract.
    if (!settingsRead) {
        showMessage(extraction, hiddenWindow, "Error", unreadable, false);
        return Started::Failed;
    }
    return enterMode(run.request, extraction, hiddenWindow);
}

int finishRun(ProgramRun& run, bool initialised, bool enteredMessageLoop) {
    RunLog& runLog = run.runLog;
    if (!initialised) {
        runLog.write("InitInstance failed.\r\n");
        return 1;
    }
    if (runLog.isOpen()) {
        runLog.write(enteredMessageLoop
                         ? "Closing log from WinMain.\r\n"
                         : "Return from WinMain without entering message loop...\r\n");
        runLog.write("exitCode = %d\r\n", run.state.exitCode);
        runLog.close();
    }
    return run.state.exitCode;
}
