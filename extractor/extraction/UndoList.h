#pragma once
#include "base/DataBuffer.h"

class DirectoryHandle;
class RunLog;
class StringBuffer;

// What an extraction made, to be removed again: files ('F') and
// directories ('D'), each a UTF-8 path with '\' separators, held in one
// buffer (a few bytes per record, whatever their number). The paths are
// relative to a base directory when the list has one, and are then removed
// through its handle one component at a time, never through a link;
// without a base they are paths of their own (the directories made on the
// way to the extraction directory).
class UndoList {
public:
    explicit UndoList(DirectoryHandle* base = nullptr) : m_base(base) {}

    bool addFile(const char* path) { return add(path, 'F'); }
    bool addDirectory(const char* path) { return add(path, 'D'); }
    int count() const { return m_count; }
    // Record index (in the order added) as its path followed by its type
    // letter.
    bool recordAt(int index, StringBuffer& out) const;
    void clear();

private:
    friend void processUndoList(UndoList&, bool, RunLog&);
    bool add(const char* path, char type);

    DirectoryHandle* m_base;
    DataBuffer m_records;  // per record: type letter, path, NUL
    int m_count = 0;
};

// Removes again what the records name, last first, so a directory goes
// after what was written into it; a directory that is not empty stays, and
// a file already gone counts as removed. The list ends empty. When verbose,
// every step, and every failure, is written to the run log.
void processUndoList(UndoList& list, bool verbose, RunLog& runLog);
