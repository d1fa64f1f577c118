/*
 * Keeps the files and directories an extraction made in one growing buffer and removes them again,
 * newest first. add appends a type letter, the path and a NUL, and recordAt walks the records from
 * the front by their NULs. processUndoList walks them from the back, finding where each record
 * starts by scanning back to the NUL before it. It removes each path either through the list's
 * base directory handle, one component at a time, or by the path alone. It then empties the list.
 */
#include "extraction/UndoList.h"

#include <cstring>

#include "log/LogBase.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileSystem.h"
#include "request/RunLog.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// Removes what a record below base names: its parents are opened one
// by one without following links, then the last component is removed
// from its parent.
bool removeBelow(DirectoryHandle& base, const char* path, char type) {
    LogNull log;
    DirectoryHandle parent, child;
    DirectoryHandle* current = &base;
    for (;;) {
        const char* cut = std::strchr(path, '\\');
        if (!cut) break;
        StringBuffer name;
        name.appendN(path, static_cast<int>(cut - path));
        bool created = false;
        // A component that cannot be opened fails the whole removal, and nothing is removed.
        if (!current->openChild(name.getString(), false, false, child, created, &log)) return false;
        // The opened child moves into parent, which frees child for the next component; after the
        // first step current never points at base again. For "a\b\c.txt" the loop opens a under
        // base, then b under a, and leaves path at "c.txt".
        parent.takeFrom(child);
        current = &parent;
        path = cut + 1;
    }
    // A path with no '\' is removed directly from base, and any type other than 'F' is treated as
    // a directory.
    return type == 'F' ? current->removeFile(path, &log) : current->removeDirectory(path, &log);
}

bool removeByPath(const char* path, char type) {
    LogNull log;
    XString p;
    p.setFromUtf8(path);
    // As in removeBelow, any type other than 'F' removes a directory.
    return type == 'F' ? deleteFile(p, &log) : removeDirectory(p, &log);
}

}  // namespace

bool UndoList::add(const char* path, char type) {
    // The type byte goes first, then the path with its NUL (strlen + 1), so a record for "x\y"
    // takes 5 bytes.
    if (!m_records.append(&type, 1) ||
        !m_records.append(path, static_cast<uint32_t>(std::strlen(path)) + 1))
        return false;
    // The count rises only when both appends succeeded.
    ++m_count;
    return true;
}

bool UndoList::recordAt(int index, StringBuffer& out) const {
    out.clear();
    const char* p = reinterpret_cast<const char*>(m_records.getData());
    const char* end = p + m_records.getSize();
    for (int i = 0; p < end; ++i) {
        // A record takes n + 2 bytes (type, path, NUL), so after a path "ab" the next record
        // starts 4 bytes on.
        const size_t n = std::strlen(p + 1);
        // The output reverses the stored order: the path first, then the type letter.
        if (i == index) return out.append(p + 1) && out.appendChar(p[0]);
        p += n + 2;
    }
    // An index past the last record, or a negative one, gives false and leaves out empty.
    return false;
}

void UndoList::clear() {
    m_records.clear();
    m_count = 0;
}

void processUndoList(UndoList& list, bool verbose, RunLog& runLog) {
    runLog.write("processing undo list...\r\n");
    char* records = reinterpret_cast<char*>(list.m_records.getData());
    uint32_t end = list.m_records.getSize();
    while (end > 0) {
        // The last record ends at end - 1 with its NUL; it starts after the
        // NUL before it.
        uint32_t start = end - 1;
        while (start > 0 && records[start - 1] != '\0') --start;
        // For the buffer "Fa\0Db\0" with end 6, start scans back from 5 to 3, giving type 'D' and
        // path "b". Then end becomes 3, and the first record is found at 0.
        const char type = records[start];
        char* path = records + start + 1;
        if (type == 'D') {
            // Directory lines show '/'.
            for (char* c = path; *c; ++c)
                if (*c == '\\') *c = '/';
            if (verbose) runLog.write("(deleteDir) %s\r\n", path);
            // The separators go back to '\', because removeBelow splits on '\'. The '/' form was
            // only for the log line.
            for (char* c = path; *c; ++c)
                if (*c == '/') *c = '\\';
        } else if (verbose) {
            runLog.write("(deleteFile) %s\r\n", path);
        }
        bool removed =
            list.m_base ? removeBelow(*list.m_base, path, type) : removeByPath(path, type);
        if (!removed && verbose) {
            StringBuffer shown(path);
            // By now the path is in '\' form again, so the failure line converts a copy.
            if (type == 'D') shown.replaceCharBytewise('\\', '/');
            runLog.write("(failedToDelete) %s\r\n", shown.getString());
        }
        end = start;
    }
    // The list is cleared whether or not removals failed, so a second call finds nothing to do.
    list.clear();
}
