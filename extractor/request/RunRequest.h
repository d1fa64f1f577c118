#pragma once
#include <cstdint>

#include "text/XString.h"

class SfxConfig;
struct CommandLineOptions;

// What the settings and the command line ask of a run, read once both are
// applied. The main dialog changes the directory when one is typed or
// proposed; nothing else changes it. The extraction reads this, never the
// settings document.
struct RunRequest {
    RunRequest() = default;
    RunRequest(const RunRequest&) = delete;
    RunRequest& operator=(const RunRequest&) = delete;

    // The extraction directory asked for (UnzipDir; empty: none), and
    // whether the person running named it with -unzipDir: a directory named
    // so is used even where other users could change it.
    XString unzipDir;
    bool unzipDirNamed = false;
    // The directory the main dialog proposes when none is asked for.
    XString defaultDir;
    // Without a directory asked for: a new one in the temporary directory.
    bool autoTemp = false;

    // The program started once everything is extracted ("shell", any case:
    // the arguments run through the command interpreter), and its
    // arguments.
    XString setupExe;
    XString setupArgs;
    bool waitForSetup = true;
    // Cleanup is wanted (the integer reading of Cleanup is not 0).
    bool cleanup = false;
    // AutoExit: any integer reading but 0 rules cleanup out; the text "1"
    // exactly ends the program once the setup program has started.
    bool autoExitSet = false;
    bool exitOnceSetupStarted = false;

    bool dryRun = false;  // Debug: read everything, write and run nothing
    bool verbose = false;
    bool encryption = false;
    // No window, no prompt, no message box.
    bool silent = false;
    // The threads that decode; 0: one per processor.
    uint32_t threads = 0;

    bool showMain = true;
    bool showProgress = true;
    bool showFinish = false;
    // The wrong password's message and its caption; empty: the defaults.
    XString wrongPasswordText;
    XString wrongPasswordCaption;

    // Whether the directory is known without asking.
    bool hasUnzipTarget() const { return autoTemp || !unzipDir.isEmpty(); }
};

// Reads the request from the settings, the command line already applied to
// them, and from what the command line asks for beyond them.
void readRunRequest(const SfxConfig& settings, const CommandLineOptions& options,
                    RunRequest& request);
