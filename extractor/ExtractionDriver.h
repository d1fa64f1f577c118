#pragma once
#include <cstdint>

#include "SfxUi.h"

class DataBuffer;
class DirectoryHandle;
class UndoList;
class LogBase;
class StringBuffer;
class XString;
struct SfxContext;

// The one operation that does the extractor's work, whichever mode started
// it: checks the password, settles and enters the extraction directory,
// extracts, runs the setup program, waits for it, cleans up and restores
// the current directory. True when every entry was extracted. A cancelled
// password, a failed extraction or a setup program that cannot be started
// make the exit code 1.
bool runExtraction(SfxContext& ctx, UiWindow owner);

// Every message of the core: a message box, or in a silent run a
// "Caption: text" line in the run log, and noted by the user interface.
void showMessage(SfxContext& ctx, UiWindow owner, const char* caption, XString& text,
                 bool wideText);

// The password loop: the password of -pwd or -pwdfile first, then the
// dialog until the password fits or the dialog is cancelled. A silent run
// never shows the dialog: without a password, or with a wrong one, it
// fails.
bool askPassword(SfxContext& ctx, UiWindow owner);

// Each run of backslashes in a directory text made one; a UNC path keeps
// its leading pair.
void collapseBackslashes(StringBuffer& text);

// A name for a new temporary directory: a unique temporary file path with
// the base name "qvz", its extension removed. Nothing is created.
bool makeTempDirName(StringBuffer& name);

// A new directory qvz_XXXX in the temporary directory, private to the
// user and made exclusively (never one that was there, nor through a
// link), open as target and recorded in createdDirs; with Debug only a
// name, nothing made.
bool selectTempDir(SfxContext& ctx, UiWindow owner, UndoList& createdDirs,
                   StringBuffer& directory, DirectoryHandle& target);

// Runs command through the command interpreter; when waiting, exitCode
// receives the child's exit code.
bool runThroughShell(bool noWait, XString& command, int32_t& exitCode);
