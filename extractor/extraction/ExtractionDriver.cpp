#include "extraction/ExtractionDriver.h"

#include "extraction/ExtractionDirectory.h"
#include "extraction/ExtractionRun.h"
#include "extraction/PasswordPrompt.h"
#include "extraction/RunMessages.h"
#include "extraction/RunState.h"
#include "extraction/SetupLaunch.h"
#include "extraction/TreeWriter.h"
#include "extraction/UndoList.h"
#include "payload/DecodePool.h"
#include "payload/PayloadReader.h"
#include "platform/FilePaths.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

void reportDamage(ExtractionRun& run, UiWindow owner, const StringBuffer& damage) {
    run.runLog.write("%s\r\n", damage.getString());
    XString message;
    message.setFromUtf8(damage.getString());
    showMessage(run, owner, "Error", message, true);
}

// The threads that check and decode chunks: as asked (at most
// DecodePool::kMaxWorkers), or one per processor.
unsigned decodingThreads(const RunRequest& request) {
    const unsigned asked = request.threads;
    if (asked == 0) return DecodePool::defaultWorkers();
    return asked < DecodePool::kMaxWorkers ? asked : DecodePool::kMaxWorkers;
}

// A damaged package writes nothing: the whole payload is checked before
// the password is asked for and before any directory is made. A password
// given beforehand is turned into keys meanwhile, on a thread of its own.
bool checkPayload(ExtractionRun& run, UiWindow owner) {
    if (run.request.encryption && decodingThreads(run.request) > 1)
        run.archive.deriveKeysAhead(run.password);
    StringBuffer damage;
    if (run.archive.verifyPayload(damage)) return true;
    reportDamage(run, owner, damage);
    return false;
}

bool settlePassword(ExtractionRun& run, UiWindow owner) {
    if (!run.request.encryption) {
        run.runLog.write("Not encrypted.\r\n");
        return true;
    }
    if (!askPassword(run, owner)) {
        run.runLog.write("Password is incorrect.\r\n");
        return false;
    }
    run.runLog.write("Password verified...\r\n");
    return true;
}

// Authenticated encryption: every piece is checked before anything is
// written, so that an altered package writes nothing.
bool authenticate(ExtractionRun& run, UiWindow owner) {
    if (!run.request.encryption) return true;
    StringBuffer damage;
    if (run.archive.authenticateAll(damage, decodingThreads(run.request))) return true;
    reportDamage(run, owner, damage);
    return false;
}

// Cleanup needs a setup program that is waited for and a program that
// does not end before it.
void decideCleanup(ExtractionRun& run) {
    bool& cleanup = run.state.cleanup;
    cleanup = run.request.cleanup;
    if (cleanup) run.runLog.write("cleanup is requested...\r\n");
    if (!run.request.waitForSetup) {
        run.runLog.write("WaitForSetup if false, therefore cannot cleanup files.\r\n");
        cleanup = false;
    }
    if (run.request.autoExitSet) {
        run.runLog.write("AutoExit if true, therefore cannot cleanup files.\r\n");
        cleanup = false;
    }
}

// Chunks decode on a pool unless one thread is asked for (or all there
// is); should the pool not start, the reader works alone. The pool and its
// memory are gone when this returns, before the setup program starts.
ExtractionResult extractEntries(ExtractionRun& run, TreeWriter& writer) {
    const unsigned threads = decodingThreads(run.request);
    DecodePool pool(run.archive);
    EntrySource& entries =
        threads > 1 && pool.start(threads) ? static_cast<EntrySource&>(pool) : run.archive;
    return writer.extractAll(entries);
}

// Every entry into the extraction directory (only read in a dry run), what
// is written recorded when cleanup is to follow. A failure removes what was
// written and is shown.
bool extract(ExtractionRun& run, UiWindow owner) {
    RunState& state = run.state;
    const RunRequest& request = run.request;
    if (owner) run.ui.setProgressBar(owner, 0);
    TreeWriter writer(request.dryRun ? nullptr : &state.target,
                      state.cleanup && !request.dryRun ? &state.undoList : nullptr, run.progress,
                      run.runLog, request.verbose);
    ExtractionResult result = extractEntries(run, writer);
    if (!result.ok) {
        state.exitCode = 1;
        processUndoList(state.undoList, request.verbose, run.runLog);
        XString message;
        message.setFromUtf8(result.errorText.getString());
        showMessage(run, owner, "Error", message, false);
        return false;
    }
    const UiWindow progressDialog = run.ui.openDialogs().progress;
    if (progressDialog) run.ui.setProgressBar(progressDialog, 100);
    run.runLog.write("Unzip complete...\r\n");
    return true;
}

// The current directory as it was; the directories made on the way to the
// extraction directory go again when empty, whatever cleanup was asked.
void restore(ExtractionRun& run) {
    RunState& state = run.state;
    setCurrentDirectory(state.savedDirectory);
    // Windows keeps an open directory from being removed.
    state.target.close();
    processUndoList(state.createdDirs, run.request.verbose, run.runLog);
}

}  // namespace

bool runExtraction(ExtractionRun& run, UiWindow owner) {
    if (owner) run.ui.disableControl(owner, kIdUnzipButton);
    if (!checkPayload(run, owner) || !settlePassword(run, owner) || !authenticate(run, owner))
        return failEarly(run, owner);
    logCurrentDirectory(run.runLog);
    if (!settleDirectory(run, owner) || !enterDirectory(run, owner)) return false;
    decideCleanup(run);
    const bool extracted = extract(run, owner);
    if (extracted) runSetup(run, owner);
    restore(run);
    return extracted;
}
