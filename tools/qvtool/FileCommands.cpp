// qvtool fileinfo PATH
#include <cinttypes>
#include <cstdio>
#include <string>

#include "Command.h"
#include "ToolIo.h"
#include "log/Logger.h"
#include "platform/FileTimeValue.h"
#include "platform/qvFileInfo.h"
#include "text/XString.h"

namespace {

void printTime(const char* label, const FileTimeValue& t) {
    CalendarTime c;
    if (!t.toCalendarUtc(c)) {
        std::printf("%s: (none)\n", label);
        return;
    }
    std::printf("%s: %04u-%02u-%02uT%02u:%02u:%02uZ\n", label, c.year, c.month, c.day, c.hour,
                c.minute, c.second);
}

// The error texts the library logged, joined on one line.
void appendErrors(const LogNode& e, std::string& out) {
    if (e.kind() == LogNode::Error && e.text()) {
        if (!out.empty()) out += "; ";
        out += e.text()->getString();
    }
    if (e.kind() != LogNode::Context || !e.children()) return;
    for (int i = 0; i < e.children()->count(); ++i) appendErrors(*e.child(i), out);
}

int runFileInfo(int argc, char** argv) {
    if (argc != 1) return toolio::fail("usage: qvtool fileinfo PATH");
    XString path;
#ifdef _WIN32
    path.setFromAnsi(argv[0]);  // the command line is in the ANSI code page
#else
    path.setFromUtf8(argv[0]);
#endif
    Logger log;
    qvFileInfo info;
    if (!info.loadFileInfo(path, &log)) {
        std::string reason;
        appendErrors(*log.record().root(), reason);
        return toolio::fail(argv[0],
                            reason.empty() ? "cannot read its information" : reason.c_str());
    }
    std::printf("exists: yes\n");
    std::printf("attributes: 0x%08" PRIx32 "\n", info.attributes());
    std::printf("directory: %s\n", info.isDirectory() ? "yes" : "no");
    std::printf("size: %" PRId64 "\n", info.size64());
    printTime("created", info.creationTime());
    printTime("accessed", info.lastAccessTime());
    printTime("modified", info.lastWriteTime());
    return 0;
}

const CommandRegistration fileInfoReg{
    {"fileinfo", "fileinfo PATH         existence, attributes, size and times (UTC) of a path",
     runFileInfo}};

}  // namespace
