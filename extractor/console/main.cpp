// The console self-extractor: the extractor's core with a terminal for its
// user interface. A payload appended to this program makes a Linux
// self-extracting program.
#include <cstdio>
#include <string>

#include "ConsoleUi.h"
#include "payload/PackageCheck.h"
#include "platform/FilePaths.h"
#include "startup/ProgramRun.h"
#include "startup/Startup.h"
#include "text/StringBuffer.h"
#include "text/TerminalText.h"
#include "text/XString.h"

namespace {

// Follows the line "usage: PROGRAM [OPTION]...".
const char kOptionsText[] =
    "Extracts the files this program carries, then runs their setup program.\n"
    "  --target DIR, -unzipDir DIR  extract into DIR, without asking\n"
    "  --noexec                     extract only: the setup program is not run\n"
    "  --keep                       keep what was extracted after the setup program\n"
    "  --cleanup, -cleanup          remove what was extracted once the setup program ends\n"
    "  --quiet, -silent             no prompt: any failure ends the run with exit code 1\n"
    "  --list                       list the entries (type, size, time, attributes,\n"
    "                               name); nothing is written\n"
    "  --check                      decode and check every entry; nothing is written\n"
    "  -pwd PASSWORD                the password of an encrypted package\n"
    "  -pwdfile FILE                the password as the first line of FILE\n"
    "  -ap ARGS                     the setup program's arguments\n"
    "  -verbose                     every entry in the run log\n"
    "  -debug                       read everything, write nothing\n"
    "  -log FILE                    write a run log\n"
    "  -threads N                   decode on N threads (at most 8; 1: all on one\n"
    "                               thread); by default one per processor\n"
    "  --help                       this text\n";

// argv[0] comes from outside, so it is escaped for the terminal like any other foreign text.
void printUsage(FILE* out, const char* program) {
    StringBuffer shown;
    appendTerminalText(shown, program, false);
    std::fprintf(out, "usage: %s [OPTION]...\n%s", shown.getString(), kOptionsText);
}

// --list and --check read the program's own file afresh; both write
// nothing. The exit code.
int inspectPayload(const ProgramRun& run, SfxUi& ui, const XString& path) {
    // The string is built from the buffer's size rather than up to its first zero byte.
    const std::string password(run.password.getString(),
                               static_cast<size_t>(run.password.getSize()));
    std::string error;
    const bool listing = run.options.action == CommandLineOptions::Action::List;
    // Listing writes one line per entry to standard output; checking prints only "OK" when it
    // succeeds.
    const bool ok = listing ? listPackage(path.getUtf8(), password, stdout, error)
                            : testPackage(path.getUtf8(), password, error);
    if (!ok) {
        XString text;
        text.setFromUtf8(error.c_str());
        // Through ConsoleUi this becomes "Error: reason" on standard error, and the exit code is
        // 1.
        ui.showMessage(nullptr, "Error", text, true);
        return 1;
    }
    if (!listing) std::puts("OK");
    return 0;
}

// The arguments as one command line, quoted the Windows way, so that the
// option parser sees what a Windows program would.
void joinArguments(int argc, char** argv, StringBuffer& line) {
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line.appendChar(' ');
        StringBuffer arg(argv[i]);
        // Only arguments that are empty or contain a space or tab are quoted; any other argument,
        // even one holding quotes, goes in as typed.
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
                // Backslashes are copied as they come, so n of them before a quote become 2n+1
                // plus the quote: \" (n = 1) becomes \\\".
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
    rememberProgramArgument(argc > 0 ? argv[0] : nullptr);
    StringBuffer commandLine;
    joinArguments(argc, argv, commandLine);
    ProgramRun run(OptionSet::Console);
    ConsoleUi ui(run.settings);
    XString programPath;
    getModulePath(programPath);
    // The command line is parsed inside InitInstance, so the action is known only once it returns;
    // help, usage errors, listing and checking are handled afterwards.
    const Started started = InitInstance(run, ui, nullptr, programPath, commandLine.getString());
    switch (run.options.action) {
    case CommandLineOptions::Action::Extract: break;
    // Help goes to standard output and exits with 0.
    case CommandLineOptions::Action::Help: printUsage(stdout, argv[0]); return 0;
    case CommandLineOptions::Action::UsageError: {
        // The option as typed is outside text.
        StringBuffer shown;
        appendTerminalText(shown, run.options.usageError.getString(), false);
        std::fprintf(stderr, "Error: %s\n", shown.getString());
        printUsage(stderr, argv[0]);
        // A usage error exits with 2, which sets it apart from a failed run's 1.
        return 2;
    }
    case CommandLineOptions::Action::List:
    // Listing and checking return their own exit code and never reach finishRun.
    case CommandLineOptions::Action::Check: return inspectPayload(run, ui, programPath);
    }
    // The console enters no message loop, so false picks the matching closing line of the run log.
    return finishRun(run, started != Started::Failed, false);
}
