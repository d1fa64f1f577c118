/*
 * Works through the undo list from its end: each popped record loses its type letter, then goes to
 * deleteFile for 'F' or to removeDirectory for any other letter. A LogNull swallows the file
 * system's own messages, so only the Verbose lines reach the run log.
 */
#include "UndoList.h"

#include "RunLog.h"
#include "SfxConfig.h"
#include "base/ExtPtrArray.h"
#include "log/LogBase.h"
#include "platform/FileSystem.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// Deletes what one record names; false when it is still there.
bool undoRecord(StringBuffer& record, bool verbose, RunLog& runLog) {
    // The type letter is the record's last byte; shortening by one leaves the bare path.
    const char type = record.lastChar();
    record.shorten(1);
    LogNull log;
    XString path;
    if (type == 'F') {
        if (verbose) runLog.write("(deleteFile) %s\r\n", record.getString());
        path.setFromUtf8(record.getString());
        return deleteFile(path, &log);
    }
    if (verbose && runLog.isOpen()) {
        // This rewrite happens only when logging, so the path then handed to removeDirectory also
        // has '/' separators.
        record.replaceCharBytewise('\\', '/');
        runLog.write("(deleteDir) %s\r\n", record.getString());
    }
    path.setFromUtf8(record.getString());
    return removeDirectory(path, &log);
}

}  // namespace

void processUndoList(ExtPtrArray& list, SfxConfig& settings, RunLog& runLog) {
    const bool verbose = settings.getInt("Verbose") != 0;
    runLog.write("processing undo list...\r\n");
    while (list.count() > 0) {
        StringBuffer* record = static_cast<StringBuffer*>(list.popLast());
        // Null entries are skipped.
        if (!record) continue;
        if (!undoRecord(*record, verbose, runLog) && verbose)
            runLog.write("(failedToDelete) %s\r\n", record->getString());
        delete record;
    }
}
