#pragma once
#include "extraction/SfxUi.h"

class RunLog;
class StringBuffer;
struct ExtractionRun;

// Each run of backslashes in a directory text made one; a UNC path keeps
// its leading pair.
void collapseBackslashes(StringBuffer& text);

// A name for a new temporary directory: a unique temporary file path with
// the base name "qvz", its extension removed. Nothing is created.
bool makeTempDirName(StringBuffer& name);

// Writes the current directory (8-bit text, at most 1,000 bytes) to the
// run log.
void logCurrentDirectory(RunLog& runLog);

// The extraction directory into run.state: the one asked for (environment
// references expanded, separators made single backslashes), made when
// missing and opened as the target, or else a new temporary one. False
// after a failure, which is reported and has ended the owner dialog.
bool settleDirectory(ExtractionRun& run, UiWindow owner);

// A new directory qvz_XXXX in the temporary directory, private to the
// user and made exclusively (never one that was there, nor through a
// link), open as the target and recorded among the directories made; in a
// dry run only a name, nothing made.
bool selectTempDir(ExtractionRun& run, UiWindow owner);

// Saves the current directory and makes the extraction directory the
// current one (not in a dry run), its full path noted for the setup
// program. False after a failure, reported as above.
bool enterDirectory(ExtractionRun& run, UiWindow owner);
