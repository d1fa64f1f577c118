/*
 * Runs the setup program after extraction and the cleanup around it. runSetup logs what it will
 * run and normalises the path. It then either hands the arguments to the command interpreter when
 * the setup name is "shell", or starts the program through the user interface and waits for it.
 * Cleanup runs the state's undo list on every path but two: awaitSetup not waiting, and a request
 * to exit once setup is started. A failure to start sets exit code 1 and is reported after
 * cleanup.
 */
#include "extraction/SetupLaunch.h"

#include "extraction/ExtractionDirectory.h"
#include "extraction/ExtractionRun.h"
#include "extraction/RunMessages.h"
#include "extraction/RunState.h"
#include "extraction/UndoList.h"
#include "platform/FilePaths.h"
#include "platform/QuiverProcess.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

void cleanUp(ExtractionRun& run) {
    processUndoList(run.state.undoList, run.request.verbose, run.runLog);
}

void failedToRun(ExtractionRun& run, UiWindow owner, const StringBuffer& setupPath) {
    run.state.exitCode = 1;
    run.runLog.write("failed to run: [%s]\r\n", setupPath.getString());
    XString message;
    message.setFromUtf8("Failed to run ");
    message.appendUtf8(setupPath.getString());
    message.appendUtf8(", working dir = ");
    message.appendUtf8(run.state.directory.getString());
    message.appendUtf8(" (check to see if this file is in the EXE)");
    showMessage(run, owner, "Error", message, true);
}

// The setup path with single backslashes for separators.
void normaliseSetupPath(const XString& setupExe, StringBuffer& setupPath) {
    setupPath.setString(setupExe.getUtf8());
    // Example: tools//setup.exe becomes tools/setup.exe after the first two steps and
    // tools\setup.exe after the last; mixed separators end as backslashes too.
    setupPath.replaceCharBytewise('\\', '/');
    setupPath.replaceAll("//", "/");
    setupPath.replaceCharBytewise('/', '\\');
}

// "shell": the arguments run through the command interpreter, which is
// waited for inside when asked.
void runShellCommand(ExtractionRun& run, UiWindow owner, const StringBuffer& setupPath) {
    const RunRequest& request = run.request;
    int32_t exitCode = 0;
    // runThroughShell takes the inverse flag: not waiting means noWait is true, and exitCode then
    // stays 0 and is not used.
    const bool started = runThroughShell(!request.waitForSetup, request.setupArgs, exitCode);
    if (request.exitOnceSetupStarted) run.ui.exitProcess(0);
    if (started && request.waitForSetup) run.state.exitCode = exitCode;
    // Cleanup comes before any failure report, and also follows a shell command left running
    // without waiting.
    cleanUp(run);
    if (!started) failedToRun(run, owner, setupPath);
}

// Starts the setup program by its full path below the extraction
// directory. False when it did not start (cleaned up and reported).
bool startSetup(ExtractionRun& run, UiWindow owner, const StringBuffer& setupPath) {
    RunState& state = run.state;
    XString dir, setup, fullPath;
    dir.setFromUtf8(state.fullDirectory.getString());
    setup.setFromUtf8(setupPath.getString());
    combineDirAndPath(dir, setup, fullPath);
    logCurrentDirectory(run.runLog);
    run.runLog.write("full path to auto-run EXE: [%s]\r\n", fullPath.getUtf8());
    run.runLog.write("unzipDir: [%s]\r\n", state.directory.getString());
    state.setupProcess.reset(
        run.ui.startSetup(fullPath, run.request.setupArgs, dir, run.request.silent));
    if (!state.setupProcess) {
        cleanUp(run);
        failedToRun(run, owner, setupPath);
        return false;
    }
    // Exiting here skips both the wait and the cleanup; the extracted files stay in place.
    if (run.request.exitOnceSetupStarted) run.ui.exitProcess(0);
    return true;
}

// Waits for the started setup program when asked, takes its exit code and
// cleans up; otherwise leaves it running and everything in place.
void awaitSetup(ExtractionRun& run) {
    RunState& state = run.state;
    if (!run.request.waitForSetup) {
        run.runLog.write("NOT waiting for setup EXE to complete...\r\n");
        state.notWaitingForSetup = true;
        return;
    }
    run.runLog.write("waiting for setup EXE to complete...\r\n");
    int32_t exitCode = 0;
    // When waiting or reading the exit code fails, the run's exit code is left as it was; cleanup
    // follows in either case.
    if (state.setupProcess->wait() && state.setupProcess->exitCode(exitCode)) {
        run.runLog.write("GetExitCodeProcess: exitCode = %d\r\n", exitCode);
        state.exitCode = exitCode;
    }
    cleanUp(run);
}

}  // namespace

void runSetup(ExtractionRun& run, UiWindow owner) {
    const RunRequest& request = run.request;
    const XString& setupExe = request.setupExe;
    if (!setupExe.isEmpty()) run.runLog.write("setup filename: [%s]\r\n", setupExe.getUtf8());
    if (request.dryRun || setupExe.isEmpty()) {
        cleanUp(run);
        return;
    }
    if (!request.setupArgs.isEmpty())
        run.runLog.write("setup args: [%s]\r\n", request.setupArgs.getAnsi());
    StringBuffer setupPath;
    normaliseSetupPath(setupExe, setupPath);
    run.runLog.write("working dir: [%s]\r\n", run.state.directory.getString());
    run.runLog.write("running exe: [%s]\r\n", setupPath.getString());
    // The progress bar is set to 100 percent before the setup starts; without an owner window
    // there is none to set.
    if (owner) run.ui.setProgressBar(owner, 100);
    // Compared after normalisation and ignoring case, so "SHELL" selects the command interpreter
    // too.
    if (setupPath.equalsIgnoreCase("shell"))
        runShellCommand(run, owner, setupPath);
    else if (startSetup(run, owner, setupPath))
        awaitSetup(run);
}

bool runThroughShell(bool noWait, const XString& command, int32_t& exitCode) {
    exitCode = 0;
    return runCommandInterpreter(command, !noWait, exitCode, nullptr);
}
