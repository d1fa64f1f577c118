#pragma once

class ExtPtrArray;
class RunLog;
class SfxConfig;

// Removes again what the extraction made. Each record of list is a heap
// StringBuffer: a UTF-8 path (relative to the current directory or
// absolute) followed by 'F' for a file or 'D' for a directory. The records
// are taken last first, so a directory goes after what was written into it;
// a directory that is not empty stays. The list owns its records: each is
// freed and the list ends empty. With the setting Verbose every step, and
// every failure, is written to the run log.
void processUndoList(ExtPtrArray& list, SfxConfig& settings, RunLog& runLog);
