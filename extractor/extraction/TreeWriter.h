#pragma once
#include "base/DataBuffer.h"
#include "platform/DirectoryHandle.h"
#include "text/StringBuffer.h"

class EntryPath;
class LogBase;
class EntrySource;
class RunLog;
class ExtractionProgress;
class UndoList;
struct PayloadEntry;

// What an extraction produced.
struct ExtractionResult {
    bool ok = false;
    // On failure: the reasons, naming the entry.
    StringBuffer errorText;
};

// Writes the entries of a payload below the extraction directory, which
// is open as target: every directory and file is made relative to it one
// component at a time, never through a link (see DirectoryHandle), from the
// entry's name as EntryPath checks and maps it. A file already there is
// replaced, never written through. A file whose content fails is removed;
// the run stops at the first failed entry. Where the payload records POSIX
// modes, files and directories get them under the umask; links are made
// as links (see writeLink) and never followed.
//
// With an undo list, every file and link written and every directory a
// directory entry made is recorded (relative to target). Directory times are set
// once everything inside them is written. verbose writes a run-log line
// per entry. A dry run (target null) reads and decodes everything and
// writes nothing.
class TreeWriter {
public:
    TreeWriter(DirectoryHandle* target, UndoList* undo, ExtractionProgress* progress,
               RunLog& runLog, bool verbose);
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    ExtractionResult extractAll(EntrySource& reader);

private:
    // One entry; false ends the run. done is set at the end record.
    bool extractNext(EntrySource& reader, bool& done, LogBase& log);
    bool writeDirectory(const PayloadEntry& entry, const EntryPath& path, LogBase& log);
    bool writeFile(EntrySource& reader, const PayloadEntry& entry, const EntryPath& path,
                   LogBase& log);
    // A link whose target stays inside the extraction directory (any
    // target when the packer allowed it); where the system makes no links,
    // a run-log line instead.
    bool writeLink(EntrySource& reader, const PayloadEntry& entry, const EntryPath& path,
                   LogBase& log);
    // Opens the first count components (all when count < 0) of a relative
    // path (EntryPath's text) below the target; with create the missing ones are made, and
    // with recordCreated each one made is an undo record.
    bool openDirectory(const StringBuffer& path, int count, bool create, bool recordCreated,
                       DirectoryHandle& out, LogBase& log);
    // The directory holding path's last component, kept open for the
    // entries that follow in the same directory; leaf receives the last
    // component.
    DirectoryHandle* openParent(const EntryPath& path, StringBuffer& leaf, LogBase& log);
    void applyDirectoryTimes();

    DirectoryHandle* m_target;
    UndoList* m_undo;
    ExtractionProgress* m_progress;
    RunLog& m_runLog;
    bool m_verbose;
    StringBuffer m_entryName;  // the entry being extracted

    StringBuffer m_parentPath;  // what m_parent is, relative; "" with none open
    bool m_parentOpen = false;
    DirectoryHandle m_parent;
    // Directory times and permissions to set at the end, in entry order:
    // per directory the time (8 bytes), the mode (4 bytes, kNoMode when the
    // payload records none) and its relative path with a NUL.
    static constexpr uint32_t kNoMode = 0xFFFFFFFFu;
    DataBuffer m_pendingTimes;
};
