// The console self-extractor: the extractor's core with a terminal for its
// user interface. A payload appended to this program makes a Linux
// self-extracting program.
#include "ConsoleUi.h"
#include "DialogProgress.h"
#include "SfxContext.h"
#include "Startup.h"
#include "text/StringBuffer.h"

namespace {

// The arguments as one command line, quoted the Windows way, so that the
// option parser sees what a Windows program would.
void joinArguments(int argc, char** argv, StringBuffer& line) {
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line.appendChar(' ');
        StringBuffer arg(argv[i]);
        bool quote = arg.getSize() == 0 || arg.containsChar(' ') || arg.containsChar('\t');
        if (!quote) {
            line.appendSb(arg);
            continue;
        }
        line.appendChar('"');
        int backslashes = 0;
        for (const char* p = arg.getString(); *p; ++p) {
            if (*p == '\\') {
                ++backslashes;
            } else {
                if (*p == '"') line.appendCharN('\\', backslashes + 1);
                backslashes = 0;
            }
            line.appendChar(*p);
        }
        line.appendCharN('\\', backslashes);
        line.appendChar('"');
    }
}

}  // namespace

int main(int argc, char** argv) {
    StringBuffer commandLine;
    joinArguments(argc, argv, commandLine);
    ConsoleUi ui;
    SfxContext ctx(ui);
    DialogProgress progress(ctx);
    ctx.progress = &progress;
    ui.attach(ctx);
    bool initialised = InitInstance(ctx, nullptr, commandLine.getString());
    return finishRun(ctx, initialised, false);
}
