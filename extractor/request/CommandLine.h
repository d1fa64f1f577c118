#pragma once
#include "text/StringBuffer.h"

class RunLog;
class SfxConfig;

// Which program's options are taken. Both take the Windows program's
// options; the console program also takes its own long options, and any
// other option beginning with "--" is an error there. The Windows program
// ignores them, as it ignores every unknown option.
enum class OptionSet { Windows, Console };

// What the command line asks for beyond the settings.
struct CommandLineOptions {
    enum class Action {
        Extract,
        Help,        // --help
        List,        // --list
        Check,       // --check
        UsageError,  // an unknown "--" option, or --target without its folder
    };
    Action action = Action::Extract;
    // -silent, --quiet: no window, no prompt, no message box.
    bool silent = false;
    // -unzipDir, --target: the person running named the folder, so it is
    // used even where other users could change it.
    bool unzipDirNamed = false;
    // -threads N: the threads that decode (1: the single-threaded road);
    // 0: one per processor.
    uint32_t threads = 0;
    // Action::UsageError: what was wrong, naming the option as typed.
    StringBuffer usageError;
};

// Applies the options of the program's 8-bit command line (the arguments
// after the program name): -unzipDir DIR, -pwd PASSWORD, -pwdfile FILE,
// -ap ARGS, -cleanup, -verbose, -debug, -silent, -log PATH, -threads N; for the
// console program also --target DIR (as -unzipDir), --noexec (the setup
// program is not run, and what was extracted stays), --keep (no cleanup),
// --cleanup (as -cleanup), --quiet (as -silent), --list, --check and
// --help. Options override the payload's settings;
// -pwd and -pwdfile set password (the last one given counts); -log opens
// runLog. The trace of the options goes to the run log once all are
// parsed. The password never reaches the run log: wherever the command
// line or the trace would show the argument of -pwd or -pwdfile, it is
// masked.
void parseCommandLine(const char* commandLine, OptionSet optionSet, SfxConfig& settings,
                      StringBuffer& password, RunLog& runLog, CommandLineOptions& options);

// The first line of the file at the UTF-8 path, without its line break,
// as bytes: the password file of -pwdfile and of autopack's
// --password-file. False when the file cannot be read.
bool readPasswordFile(const char* path, StringBuffer& password);

// Whether -pwd can carry the password: its argument loses quotes,
// apostrophes and blanks at its ends.
bool passwordFitsPwdOption(const char* password);
