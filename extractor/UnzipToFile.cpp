/*
 * Drives the archive one entry at a time through extractNextEntry until it reports done or fails.
 * Each step logs the entry with Verbose and, for a written file, appends an 'F' undo record;
 * directory records come from extractNextEntry through the undo list it is given. Directory times
 * are collected in pendingTimes while entries are written and are applied only after the loop. The
 * logger's text becomes errorText on failure.
 */
#include "UnzipToFile.h"

#include "DirectoryTimes.h"
#include "EntryPath.h"
#include "SfxContext.h"
#include "base/ExtPtrArray.h"
#include "log/Logger.h"
#include "text/XString.h"

bool UnzipToFile(SfxContext& ctx, UiWindow owner, XString& directory, StringBuffer& errorText,
                 ExtPtrArray& undoList, bool cleanupWanted) {
    (void)directory;
    errorText.clear();
    // Resets the owner's progress bar to 0 before the first entry.
    if (owner) ctx.ui.setProgressBar(owner, 0);
    Logger log;
    log.enterContext("UnzipToFile", true);
    bool verbose = ctx.settings.getBool("Verbose");
    // With Debug every entry is read but nothing is written, and no file records are added.
    bool dryRun = ctx.settings.getBool("Debug");

    ExtPtrArray pendingTimes;
    StringBuffer name;
    bool done = false;
    bool ok = true;
    while (!done) {
        bool isDirectory = false, skipped = false;
        // The undo list is handed over only with cleanupWanted; without it, no directory records
        // are made.
        ok = ctx.archive.extractNextEntry(dryRun, done, ctx.progress, name, isDirectory,
                                          cleanupWanted ? &undoList : nullptr, skipped,
                                          &pendingTimes, &log);
        // An empty name writes no line.
        if (ctx.runLog.isOpen() && verbose && name.getSize() > 0) {
            if (skipped) ctx.runLog.writeText("(skipped)");
            ctx.runLog.write(isDirectory ? "(dir) %s\r\n" : "(file) %s\r\n", name.getString());
        }
        // The loop stops before the record step, so the failed entry gets no 'F' record.
        if (!ok) break;
        if (cleanupWanted && !isDirectory && !skipped && !dryRun && name.getSize() > 0) {
            XString written;
            entryTargetPath(name, written);
            StringBuffer* record = StringBuffer::createNew(written.getUtf8());
            // When allocation or appending fails, the record is freed and that file simply stays
            // unrecorded.
            if (!record || !record->appendChar('F') || !undoList.append(record)) delete record;
        }
    }
    // Runs after a failure too, for the directories already made.
    applyDirectoryTimes(pendingTimes);
    log.leaveContext();

    if (!ok) {
        log.logAsText(errorText);
        // The reason "used by another process" becomes a shorter message that names the entry left
        // in name, which is the one that failed.
        if (errorText.contains("used by another process")) {
            errorText.setString("Cannot overwrite ");
            errorText.appendSb(name);
            errorText.append(" because it is currently in use");
        }
    }
    return ok;
}
