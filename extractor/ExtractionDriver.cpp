/*
 * Drives one extraction run from start to finish. runExtraction verifies the payload, settles the
 * password through askPassword, and picks and opens the extraction directory: the configured one
 * through openUnzipDir, or else a new temporary one through selectTempDir. It then makes that
 * directory current, extracts through a TreeWriter fed by a decode pool or by the archive itself,
 * and launches the setup program. Two undo lists are kept: createdDirs records directories made
 * for the target, and undoList records what the writer writes when cleanup is on. Every message
 * goes through showMessage, and early failures go through failEarly, which sets exit code 1 and
 * ends the owner dialog.
 */
#include "ExtractionDriver.h"

#include <cstring>

#include "DecodePool.h"
#include "SettingNames.h"
#include "SfxContext.h"
#include "TreeWriter.h"
#include "UndoList.h"
#include "base/DataBuffer.h"
#include "base/ExtPtrArray.h"
#include "log/Logger.h"
#include "platform/DirectoryHandle.h"
#include "platform/Environment.h"
#include "platform/SystemError.h"
#include "platform/FilePaths.h"
#include "platform/FileSystem.h"
#include "platform/QuiverProcess.h"
#include "text/XString.h"

namespace {

// The current directory in 8-bit text, at most 1,000 bytes.
void currentDirectoryAnsi(StringBuffer& out) {
    XString cwd;
    getCurrentDirectory(cwd);
    out.setString(cwd.getAnsi());
    // shorten drops bytes from the end by count, so the excess is cut: a 1,200-byte directory
    // loses 200 bytes and keeps its first 1,000.
    if (out.getSize() > 1000) out.shorten(out.getSize() - 1000);
}

// reason: the system's reason for the failure, added where the user
// interface shows such reasons.
void showError(SfxContext& ctx, UiWindow owner, const char* text, const char* detail, bool wide,
               const StringBuffer* reason = nullptr) {
    XString message;
    message.setFromUtf8(text);
    message.appendUtf8(detail);
    // The reason is appended only when one was given, is not empty and the interface shows system
    // reasons; otherwise the message is the text and the detail alone.
    if (reason && reason->getSize() > 0 && ctx.ui.showsSystemReasons()) {
        message.appendUtf8(": ");
        message.appendUtf8(reason->getString());
    }
    showMessage(ctx, owner, "Error", message, wide);
}

// The early failures end the owner dialog and the program's message loop.
bool failEarly(SfxContext& ctx, UiWindow owner) {
    ctx.exitCode = 1;
    // Exit code 1 is set before the dialog ends; returning false lets callers write return
    // failEarly(...).
    ctx.ui.endDialogAndQuit(owner, 0);
    return false;
}

void logCreatedDirectory(SfxContext& ctx, UndoList& createdDirs) {
    StringBuffer path;
    // Only record 0 is logged; with no record, nothing is written.
    if (!createdDirs.recordAt(0, path)) return;
    path.shorten(1);  // the record's type letter
    ctx.runLog.write("created unzip dir: [%s]\r\n", path.getString());
}

// Makes path with its missing parents, each one made recorded for removal
// at the end.
bool ensureTargetPath(XString& path, UndoList& createdDirs) {
    ExtPtrArray made;
    // Every directory that ensureDirectory lists in made is recorded, even when the call as a
    // whole failed, and a failed record also makes the result false.
    bool ok = ensureDirectory(path, &made, nullptr);
    for (int i = 0; i < made.count(); ++i) {
        const StringBuffer* dir = static_cast<const StringBuffer*>(made.itemAt(i));
        if (!createdDirs.addDirectory(dir->getString())) ok = false;
    }
    // The listed names are freed once each has been passed to createdDirs.
    made.deleteAll();
    return ok;
}

// The extraction directory named by the settings, made when missing, then
// opened. One that other users can change (their own, or writable by them
// without the sticky bit) is refused unless the person running named it on
// the command line: anything in it could be swapped for theirs.
bool openUnzipDir(SfxContext& ctx, UiWindow owner, StringBuffer& directory, UndoList& createdDirs,
                  DirectoryHandle& target) {
    // A dry run never gets here, because runExtraction skips this function under Debug, so nothing
    // is made or opened then.
    RunLog& runLog = ctx.runLog;
    runLog.write("Check/create extract dir: [%s]\r\n", directory.getString());
    XString path;
    path.setFromUtf8(directory.getString());
    Logger log;
    // Creation comes before opening, so target holds the directory as made; either failure takes
    // the system's last reason for the message.
    if (!ensureTargetPath(path, createdDirs) || !target.open(path, &log)) {
        StringBuffer reason;
        qv::appendLastSystemReason(reason);
        runLog.write("failed to ensure dir exists: [%s]\r\n", directory.getString());
        showError(ctx, owner, "Failed to ensure dir exists: ", directory.getString(), true, &reason);
        return failEarly(ctx, owner);
    }
    // Logged only after both the making and the opening succeeded.
    logCreatedDirectory(ctx, createdDirs);
    if (target.isExposedToOtherUsers() && !ctx.settings.unzipDirNamedOnCommandLine) {
        runLog.write("unzip dir can be changed by other users: [%s]\r\n", directory.getString());
        showError(ctx, owner, "The folder can be changed by other users, so nothing is extracted "
                              "there (name it with -unzipDir to use it all the same): ",
                  directory.getString(), true);
        return failEarly(ctx, owner);
    }
    return true;
}

void failedToRun(SfxContext& ctx, UiWindow owner, const StringBuffer& setupPath,
                 const StringBuffer& directory) {
    // Sets exit code 1 but, unlike failEarly, leaves the dialog and the message loop alone;
    // callers have already processed the undo list before calling this.
    ctx.exitCode = 1;
    ctx.runLog.write("failed to run: [%s]\r\n", setupPath.getString());
    XString message;
    message.setFromUtf8("Failed to run ");
    message.appendUtf8(setupPath.getString());
    message.appendUtf8(", working dir = ");
    message.appendUtf8(directory.getString());
    message.appendUtf8(" (check to see if this file is in the EXE)");
    showMessage(ctx, owner, "Error", message, true);
}

bool autoExitNow(SfxContext& ctx) {
    XString autoExit;
    ctx.settings.getText(setting::kAutoExit, autoExit);
    // Only the exact text "1" counts here; "2", "yes" or an empty setting return false.
    return std::strcmp(autoExit.getUtf8(), "1") == 0;
}

// Starts the setup program and, when asked, waits for it.
void launchSetup(SfxContext& ctx, UiWindow owner, StringBuffer& setupPath, XString& args,
                 StringBuffer& directory, const StringBuffer& fullDirectory, UndoList& undoList) {
    // The name "shell", in any case, runs the setup arguments as a command through the interpreter
    // instead of starting a file from the extraction directory.
    if (setupPath.equalsIgnoreCase("shell")) {
        bool wait = ctx.settings.getBool(setting::kWaitForSetup);
        int32_t exitCode = 0;
        // runThroughShell takes noWait, hence !wait.
        bool started = runThroughShell(!wait, args, exitCode);
        // With AutoExit set, the process ends here, before the exit code is taken or anything is
        // undone.
        if (autoExitNow(ctx)) ctx.ui.exitProcess(0);
        // The child's code counts only when it was waited for and started; otherwise ctx.exitCode
        // keeps its earlier value.
        if (started && wait) ctx.exitCode = exitCode;
        // Undo runs in both outcomes, before any failure message is shown.
        processUndoList(undoList, ctx.settings, ctx.runLog);
        if (!started) failedToRun(ctx, owner, setupPath, directory);
        return;
    }
    XString dir, setup, fullPath;
    dir.setFromUtf8(fullDirectory.getString());
    setup.setFromUtf8(setupPath.getString());
    // The setup name is joined to the absolute extraction directory, so a relative setup name does
    // not depend on the current directory; dir is also handed to startSetup.
    combineDirAndPath(dir, setup, fullPath);
    StringBuffer cwd;
    currentDirectoryAnsi(cwd);
    ctx.runLog.write("Current working directory: %s\r\n", cwd.getString());
    ctx.runLog.write("full path to auto-run EXE: [%s]\r\n", fullPath.getUtf8());
    ctx.runLog.write("unzipDir: [%s]\r\n", directory.getString());
    // The process object is kept in ctx so that its handle outlives this function; a null result
    // means the start failed.
    ctx.setupProcess.reset(ctx.ui.startSetup(fullPath, args, dir));
    if (!ctx.setupProcess) {
        processUndoList(undoList, ctx.settings, ctx.runLog);
        failedToRun(ctx, owner, setupPath, directory);
        return;
    }
    if (autoExitNow(ctx)) ctx.ui.exitProcess(0);
    // Without WaitForSetup, this returns without processing undo. runExtraction turned cleanup off
    // in that case, so the writer recorded nothing in undoList.
    if (!ctx.settings.getBool(setting::kWaitForSetup)) {
        ctx.runLog.write("NOT waiting for setup EXE to complete...\r\n");
        ctx.notWaitingForSetup = true;
        return;
    }
    ctx.runLog.write("waiting for setup EXE to complete...\r\n");
    int32_t exitCode = 0;
    // The exit code is taken only when both the wait and the query succeed.
    if (ctx.setupProcess->wait() && ctx.setupProcess->exitCode(exitCode)) {
        ctx.runLog.write("GetExitCodeProcess: exitCode = %d\r\n", exitCode);
        ctx.exitCode = exitCode;
    }
    processUndoList(undoList, ctx.settings, ctx.runLog);
}

}  // namespace

bool runThroughShell(bool noWait, XString& command, int32_t& exitCode) {
    // Starts at 0, so a caller that does not wait still reads 0.
    exitCode = 0;
    return runCommandInterpreter(command, !noWait, exitCode, nullptr);
}

void showMessage(SfxContext& ctx, UiWindow owner, const char* caption, XString& text,
                 bool wideText) {
    if (!ctx.options.silent) {
        ctx.ui.showMessage(owner, caption, text, wideText);
        return;
    }
    ctx.runLog.write("%s: %s\r\n", caption, text.getUtf8());
    ctx.ui.noteMessage(caption, text);
}

bool askPassword(SfxContext& ctx, UiWindow owner) {
    // Each pass needs a non-empty password. One from the command line is tried first, and after a
    // wrong one it is cleared, so the next pass asks the dialog.
    for (;;) {
        if (ctx.password.getSize() == 0) {
            if (ctx.options.silent) {
                XString text;
                text.setFromUtf8("The package is encrypted: give its password with -pwd or -pwdfile.");
                showMessage(ctx, owner, "Error", text, true);
                return false;
            }
            ctx.passwordCancelled = !ctx.ui.askPassword(owner, ctx.password);
            if (ctx.passwordCancelled) return false;
            // An empty answer from the dialog asks again rather than trying an empty password.
            if (ctx.password.getSize() == 0) continue;
        }
        // checkPassword has three outcomes: kRight ends the loop, kFailed (the check itself could
        // not be made) stops with its reason, and anything else counts as a wrong password.
        ctx.archive.setPassword(ctx.password.getString());
        StringBuffer reason;
        const PasswordCheck check = ctx.archive.checkPassword(reason);
        if (check == PasswordCheck::kRight) return true;
        // A check that cannot even be made will not get better.
        if (check == PasswordCheck::kFailed) {
            ctx.runLog.write("%s\r\n", reason.getString());
            XString text;
            text.setFromUtf8(reason.getString());
            showMessage(ctx, owner, "Error", text, true);
            return false;
        }
        XString text, caption;
        ctx.settings.getText(setting::kErrPwdCaption, text);
        // The settings may supply the wrong-password text and caption; empty ones fall back to
        // "Incorrect password." and "Error".
        if (text.isEmpty()) text.setFromUtf8("Incorrect password.");
        ctx.settings.getText(setting::kErrPwdTitle, caption);
        showMessage(ctx, owner, caption.isEmpty() ? "Error" : caption.getUtf8(), text, true);
        // Nobody is there to type another one.
        if (ctx.options.silent) return false;
        // Clearing sends the next pass to the dialog.
        ctx.password.clear();
    }
}

void collapseBackslashes(StringBuffer& text) {
    const bool unc = text.beginsWith("\\\\");
    const char* s = text.getString();
    StringBuffer collapsed;
    // A backslash is copied only when the copy so far does not already end in one, so each run
    // shrinks to a single backslash.
    for (int i = 0; i < text.getSize(); ++i)
        if (s[i] != '\\' || collapsed.getSize() == 0 || collapsed.lastChar() != '\\') collapsed.appendChar(s[i]);
    // The loop cut the UNC pair to one, and it is restored here: \\srv\\a\\\b becomes \srv\a\b,
    // then \\srv\a\b.
    if (unc) collapsed.prepend("\\");
    text.setSb(collapsed);
}

bool makeTempDirName(StringBuffer& name) {
    XString base, candidate;
    base.setFromUtf8("qvz");
    if (!makeTempFilePath(base, candidate, nullptr)) return false;
    // The unique file name ends in ".tmp" (qvz_XXXX.tmp); the directory
    // is named like the file without it, and the file is never made.
    name.setString(candidate.getUtf8());
    const char* dot = std::strrchr(name.getString(), '.');
    // shorten cuts from the last dot to the end. For C:\T\qvz_1A2B.tmp the size is 17 and the dot
    // sits at 13, so 4 bytes go and C:\T\qvz_1A2B remains; without a dot the name stays whole.
    if (dot) name.shorten(name.getSize() - static_cast<int>(dot - name.getString()));
    return true;
}

bool selectTempDir(SfxContext& ctx, UiWindow owner, UndoList& createdDirs,
                   StringBuffer& directory, DirectoryHandle& target) {
    XString tempPath;
    getTempDirectory(tempPath);
    StringBuffer base(tempPath.getUtf8());
    // A trailing separator is added, so the child's name can be appended directly.
    if (base.lastChar() != '\\' && base.lastChar() != '/') base.appendChar('\\');
    // Debug means a dry run: only a name is produced, and nothing is opened, made or recorded.
    const bool dryRun = ctx.settings.getBool(setting::kDebug);
    DirectoryHandle temp;
    XString name;
    if (dryRun) {
        // Nothing is made: the name is only shown.
        StringBuffer candidate;
        if (makeTempDirName(candidate)) {
            directory.setSb(candidate);
            ctx.runLog.write("temp unzipDir = [%s]\r\n", directory.getString());
            return true;
        }
    } else if (temp.open(tempPath, nullptr) &&
               temp.createUniquePrivateChild("qvz_", target, name, nullptr)) {
        directory.setSb(base);
        directory.append(name.getUtf8());
        ctx.runLog.write("temp unzipDir = [%s]\r\n", directory.getString());
        ctx.runLog.write("Check/create unzip dir: [%s]\r\n", directory.getString());
        // Recorded in createdDirs, which runExtraction processes as its last step.
        createdDirs.addDirectory(directory.getString());
        return true;
    }
    // Reached when the dry-run name or the real directory could not be had; the message names only
    // the base with the qvz_ prefix, since no full name exists.
    StringBuffer reason;
    qv::appendLastSystemReason(reason);
    directory.setSb(base);
    directory.append("qvz_");
    ctx.runLog.write("failed to ensure dir exists: [%s]\r\n", directory.getString());
    showError(ctx, owner, "Failed to ensure dir exists: ", directory.getString(), true, &reason);
    return failEarly(ctx, owner);
}

namespace {

// Chunks decode on a pool unless one thread is asked for (or all there
// is); should the pool not start, the reader works alone. The pool and its
// memory are gone when this returns, before the setup program starts.
ExtractionResult extractEntries(SfxContext& ctx, TreeWriter& writer) {
    // A thread count of 0 from the command line means the pool's default worker count.
    const unsigned threads = ctx.options.threads ? ctx.options.threads : DecodePool::defaultWorkers();
    DecodePool pool(ctx.archive);
    // The pool is used only with more than one thread and a successful start; otherwise the
    // archive itself is the entry source. With one thread, start is never called, because &&
    // short-circuits.
    EntrySource& entries = threads > 1 && pool.start(threads) ? static_cast<EntrySource&>(pool) : ctx.archive;
    return writer.extractAll(entries);
}

}  // namespace

bool runExtraction(SfxContext& ctx, UiWindow owner) {
    RunLog& runLog = ctx.runLog;
    SfxConfig& settings = ctx.settings;
    if (owner) ctx.ui.disableControl(owner, kIdUnzipButton);

    // A damaged package writes nothing: the whole payload is checked before
    // the password is asked for and before any directory is made.
    StringBuffer damage;
    if (!ctx.archive.verifyPayload(damage)) {
        runLog.write("%s\r\n", damage.getString());
        XString message;
        message.setFromUtf8(damage.getString());
        showMessage(ctx, owner, "Error", message, true);
        return failEarly(ctx, owner);
    }

    if (settings.getBool(setting::kEncryption)) {
        // A failed or cancelled password ends the run before any directory exists.
        if (!askPassword(ctx, owner)) {
            runLog.write("Password is incorrect.\r\n");
            return failEarly(ctx, owner);
        }
        runLog.write("Password verified...\r\n");
        // Authenticated encryption: every piece is checked before anything
        // is written, so that an altered package writes nothing.
        if (!ctx.archive.authenticateAll(damage)) {
            runLog.write("%s\r\n", damage.getString());
            XString message;
            message.setFromUtf8(damage.getString());
            showMessage(ctx, owner, "Error", message, true);
            return failEarly(ctx, owner);
        }
    } else {
        runLog.write("Not encrypted.\r\n");
    }
    StringBuffer cwd;
    currentDirectoryAnsi(cwd);
    runLog.write("Current working directory: %s\r\n", cwd.getString());

    bool dryRun = settings.getBool(setting::kDebug);
    // The extraction directory, open for the whole run: everything is
    // written, and removed again, through it.
    DirectoryHandle target;
    UndoList createdDirs;
    StringBuffer directory;
    XString unzipDir;
    settings.getText(setting::kUnzipDir, unzipDir);
    if (!unzipDir.isEmpty()) {
        directory.setString(unzipDir.getUtf8());
        StringBuffer original(directory);
        // Environment variables are expanded. When that changed the text and the setting had no
        // doubled backslash of its own, the doubled ones are made single; then '/' becomes '\' and
        // the remaining runs are collapsed.
        qv::expandEnvironmentVariables(directory);
        if (!directory.equalsSb(original) && !original.contains("\\\\"))
            directory.replaceAll("\\\\", "\\");
        directory.replaceChar('/', '\\');
        collapseBackslashes(directory);
        runLog.write("unzipDir = [%s]\r\n", directory.getString());
        // In a dry run the directory is neither made nor opened, so target stays closed.
        if (!dryRun && !openUnzipDir(ctx, owner, directory, createdDirs, target)) return false;
    } else {
        runLog.write("Selecting temp dir for unzipping...\r\n");
        // selectTempDir names the directory, opens it as target and records it in createdDirs.
        if (!selectTempDir(ctx, owner, createdDirs, directory, target)) return false;
        logCreatedDirectory(ctx, createdDirs);
    }
    if (directory.beginsWith("\\\\?\\")) directory.removeRange(0, 4);
    runLog.write("Final unzip dir: [%s]...\r\n", directory.getString());

    // The setup program is started by its full path: a relative directory
    // is made absolute before the current directory changes.
    StringBuffer fullDirectory(directory);
    XString savedDirectory;
    getCurrentDirectory(savedDirectory);
    if (directory.getSize() > 0) {
        runLog.write("Setting CWD [%s]\r\n", directory.getString());
        XString path, full;
        path.setFromUtf8(directory.getString());
        // getFullPath resolves against the directory the program started in, which is still
        // current; an empty result keeps the text as given.
        getFullPath(path, full);
        if (!full.isEmpty()) fullDirectory.setString(full.getUtf8());
        // The current directory is changed through the open handle rather than by name, so it is
        // the directory that was opened and checked.
        if (!dryRun && !target.makeCurrent(nullptr)) {
            runLog.write("failed to set current dir: [%s]\r\n", directory.getString());
            showError(ctx, owner, "Failed to set current dir: ", directory.getString(), true);
            return failEarly(ctx, owner);
        }
    }

    // Cleanup needs WaitForSetup, because launchSetup returns without undo when it does not wait.
    // It also needs AutoExit off, because auto-exit ends the process before undo runs.
    bool cleanup = settings.getInt(setting::kCleanup) != 0;
    if (cleanup) runLog.write("cleanup is requested...\r\n");
    if (!settings.getBool(setting::kWaitForSetup)) {
        runLog.write("WaitForSetup if false, therefore cannot cleanup files.\r\n");
        cleanup = false;
    }
    if (settings.getInt(setting::kAutoExit) != 0) {
        runLog.write("AutoExit if true, therefore cannot cleanup files.\r\n");
        cleanup = false;
    }

    // undoList works through target, the open extraction directory.
    UndoList undoList(&target);
    if (owner) ctx.ui.setProgressBar(owner, 0);
    // A dry run gives the writer no directory and no undo list; without cleanup, only the undo
    // list is withheld, so nothing is recorded for removal.
    TreeWriter writer(dryRun ? nullptr : &target, cleanup && !dryRun ? &undoList : nullptr,
                      ctx.progress, runLog, settings.getBool(setting::kVerbose));
    ExtractionResult result = extractEntries(ctx, writer);
    const bool extracted = result.ok;
    // The progress dialog gets 100 only on success; the main dialog gets its 100 just before the
    // setup program starts.
    if (ctx.progressDialog && extracted) ctx.ui.setProgressBar(ctx.progressDialog, 100);

    if (!extracted) {
        ctx.exitCode = 1;
        // A failed extraction undoes what the writer recorded before the error is shown.
        processUndoList(undoList, settings, runLog);
        XString message;
        message.setFromUtf8(result.errorText.getString());
        showMessage(ctx, owner, "Error", message, false);
    } else {
        runLog.write("Unzip complete...\r\n");
        XString setupExe;
        settings.getText(setting::kSetupExe, setupExe);
        if (!setupExe.isEmpty()) runLog.write("setup filename: [%s]\r\n", setupExe.getUtf8());
        // A dry run never starts the setup program; undo still runs, and undoList is empty because
        // the writer got none.
        if (dryRun || setupExe.isEmpty()) {
            processUndoList(undoList, settings, runLog);
        } else {
            XString args;
            settings.getText(setting::kSetupExeArgs, args);
            if (!args.isEmpty()) runLog.write("setup args: [%s]\r\n", args.getAnsi());
            StringBuffer setupPath(setupExe.getUtf8());
            // The setup path is normalised by turning '\' into '/', making "//" single and turning
            // every '/' back into '\': a\\b/c.exe becomes a\b\c.exe.
            setupPath.replaceCharBytewise('\\', '/');
            setupPath.replaceAll("//", "/");
            setupPath.replaceCharBytewise('/', '\\');
            runLog.write("working dir: [%s]\r\n", directory.getString());
            runLog.write("running exe: [%s]\r\n", setupPath.getString());
            if (owner) ctx.ui.setProgressBar(owner, 100);
            launchSetup(ctx, owner, setupPath, args, directory, fullDirectory, undoList);
        }
    }

    // Leaving the extraction directory and closing target come before processing createdDirs, so
    // the directories made can be removed.
    setCurrentDirectory(savedDirectory);
    // Windows keeps an open directory from being removed.
    target.close();
    // createdDirs comes last, after the files the writer recorded were handled through undoList.
    processUndoList(createdDirs, settings, runLog);
    return extracted;
}
