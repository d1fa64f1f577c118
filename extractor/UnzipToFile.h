#pragma once
#include "SfxUi.h"

class ExtPtrArray;
class StringBuffer;
class XString;
struct SfxContext;

// Extracts every entry of the payload below the current directory, one
// run-log line per entry with Verbose. With cleanupWanted, every file
// written and directory created becomes an undo record in undoList.
// Directory times are set once everything inside was written. On failure
// errorText receives the reasons, naming the entry. The directory argument
// is informational: paths resolve against the current directory.
bool UnzipToFile(SfxContext& ctx, UiWindow owner, XString& directory, StringBuffer& errorText,
                 ExtPtrArray& undoList, bool cleanupWanted);
