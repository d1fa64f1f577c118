/*
 * Sets each pending directory's time by path, last entry first, freeing every entry.
 */
#include "DirectoryTimes.h"

#include "platform/FileOpen.h"

void applyDirectoryTimes(ExtPtrArray& pending) {
    while (pending.count() > 0) {
        auto* entry = static_cast<PendingDirectoryTime*>(pending.popLast());
        setFileTimeByPath(entry->path, entry->time, nullptr);
        delete entry;
    }
}
