#include "extraction/ExtractionDirectory.h"

#include <cstring>

#include "base/ExtPtrArray.h"
#include "extraction/ExtractionRun.h"
#include "extraction/RunMessages.h"
#include "extraction/RunState.h"
#include "extraction/UndoList.h"
#include "log/Logger.h"
#include "platform/DirectoryHandle.h"
#include "platform/Environment.h"
#include "platform/FilePaths.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

void logCreatedDirectory(RunLog& runLog, const UndoList& createdDirs) {
    StringBuffer path;
    if (!createdDirs.recordAt(0, path)) return;
    path.shorten(1);  // the record's type letter
    runLog.write("created unzip dir: [%s]\r\n", path.getString());
}

// Makes path with its missing parents, each one made recorded for removal
// at the end.
bool ensureTargetPath(XString& path, UndoList& createdDirs) {
    ExtPtrArray made;
    bool ok = ensureDirectory(path, &made, nullptr);
    for (int i = 0; i < made.count(); ++i) {
        const StringBuffer* dir = static_cast<const StringBuffer*>(made.itemAt(i));
        if (!createdDirs.addDirectory(dir->getString())) ok = false;
    }
    made.deleteAll();
    return ok;
}

// The directory asked for as a path: environment references expanded
// (their doubled backslashes made single unless the text had some of its
// own), '/' made '\', and every run of backslashes one.
void normaliseDirectory(const XString& asked, StringBuffer& directory) {
    directory.setString(asked.getUtf8());
    StringBuffer original(directory);
    qv::expandEnvironmentVariables(directory);
    if (!directory.equalsSb(original) && !original.contains("\\\\"))
        directory.replaceAll("\\\\", "\\");
    directory.replaceChar('/', '\\');
    collapseBackslashes(directory);
}

// The extraction directory asked for, made when missing, then opened. One
// that other users can change (their own, or writable by them without the
// sticky bit) is refused unless the person running named it on the command
// line: anything in it could be swapped for theirs.
bool openUnzipDir(ExtractionRun& run, UiWindow owner) {
    RunState& state = run.state;
    const StringBuffer& directory = state.directory;
    run.runLog.write("Check/create extract dir: [%s]\r\n", directory.getString());
    XString path;
    path.setFromUtf8(directory.getString());
    Logger log;
    if (!ensureTargetPath(path, state.createdDirs) || !state.target.open(path, &log)) {
        StringBuffer reason;
        qv::appendLastSystemReason(reason);
        run.runLog.write("failed to ensure dir exists: [%s]\r\n", directory.getString());
        showError(run, owner, "Failed to ensure dir exists: ", directory.getString(), true,
                  &reason);
        return failEarly(run, owner);
    }
    logCreatedDirectory(run.runLog, state.createdDirs);
    if (state.target.isExposedToOtherUsers() && !run.request.unzipDirNamed) {
        run.runLog.write("unzip dir can be changed by other users: [%s]\r\n",
                         directory.getString());
        showError(run, owner,
                  "The folder can be changed by other users, so nothing is extracted "
                  "there (name it with -unzipDir to use it all the same): ",
                  directory.getString(), true);
        return failEarly(run, owner);
    }
    return true;
}

}  // namespace

void collapseBackslashes(StringBuffer& text) {
    const bool unc = text.beginsWith("\\\\");
    const char* s = text.getString();
    StringBuffer collapsed;
    for (int i = 0; i < text.getSize(); ++i)
        if (s[i] != '\\' || collapsed.getSize() == 0 || collapsed.lastChar() != '\\')
            collapsed.appendChar(s[i]);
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
    if (dot) name.shorten(name.getSize() - static_cast<int>(dot - name.getString()));
    return true;
}

void logCurrentDirectory(RunLog& runLog) {
    XString cwd;
    getCurrentDirectory(cwd);
    StringBuffer text(cwd.getAnsi());
    if (text.getSize() > 1000) text.shorten(text.getSize() - 1000);
    runLog.write("Current working directory: %s\r\n", text.getString());
}

bool settleDirectory(ExtractionRun& run, UiWindow owner) {
    RunState& state = run.state;
    StringBuffer& directory = state.directory;
    if (!run.request.unzipDir.isEmpty()) {
        normaliseDirectory(run.request.unzipDir, directory);
        run.runLog.write("unzipDir = [%s]\r\n", directory.getString());
        if (!run.request.dryRun && !openUnzipDir(run, owner)) return false;
    } else {
        run.runLog.write("Selecting temp dir for unzipping...\r\n");
        if (!selectTempDir(run, owner)) return false;
        logCreatedDirectory(run.runLog, state.createdDirs);
    }
    if (directory.beginsWith("\\\\?\\")) directory.removeRange(0, 4);
    run.runLog.write("Final unzip dir: [%s]...\r\n", directory.getString());
    return true;
}

bool selectTempDir(ExtractionRun& run, UiWindow owner) {
    RunState& state = run.state;
    StringBuffer& directory = state.directory;
    XString tempPath;
    getTempDirectory(tempPath);
    StringBuffer base(tempPath.getUtf8());
    if (base.lastChar() != '\\' && base.lastChar() != '/') base.appendChar('\\');
    DirectoryHandle temp;
    XString name;
    if (run.request.dryRun) {
        // Nothing is made: the name is only shown.
        StringBuffer candidate;
        if (makeTempDirName(candidate)) {
            directory.setSb(candidate);
            run.runLog.write("temp unzipDir = [%s]\r\n", directory.getString());
            return true;
        }
    } else if (temp.open(tempPath, nullptr) &&
               temp.createUniquePrivateChild("qvz_", state.target, name, nullptr)) {
        directory.setSb(base);
        directory.append(name.getUtf8());
        run.runLog.write("temp unzipDir = [%s]\r\n", directory.getString());
        run.runLog.write("Check/create unzip dir: [%s]\r\n", directory.getString());
        state.createdDirs.addDirectory(directory.getString());
        return true;
    }
    StringBuffer reason;
    qv::appendLastSystemReason(reason);
    directory.setSb(base);
    directory.append("qvz_");
    run.runLog.write("failed to ensure dir exists: [%s]\r\n", directory.getString());
    showError(run, owner, "Failed to ensure dir exists: ", directory.getString(), true, &reason);
    return failEarly(run, owner);
}

bool enterDirectory(ExtractionRun& run, UiWindow owner) {
    RunState& state = run.state;
    const StringBuffer& directory = state.directory;
    // The setup program is started by its full path: a relative directory
    // is made absolute before the current directory changes.
    state.fullDirectory.setSb(directory);
    getCurrentDirectory(state.savedDirectory);
    if (directory.getSize() == 0) return true;
    run.runLog.write("Setting CWD [%s]\r\n", directory.getString());
    XString path, full;
    path.setFromUtf8(directory.getString());
    getFullPath(path, full);
    if (!full.isEmpty()) state.fullDirectory.setString(full.getUtf8());
    if (run.request.dryRun || state.target.makeCurrent(nullptr)) return true;
    run.runLog.write("failed to set current dir: [%s]\r\n", directory.getString());
    showError(run, owner, "Failed to set current dir: ", directory.getString(), true);
    return failEarly(run, owner);
}
