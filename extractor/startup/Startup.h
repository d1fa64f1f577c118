#pragma once
#include "extraction/SfxUi.h"

class XString;
struct ProgramRun;

// How start-up ended.
enum class Started {
    // The payload could not be read (no mode was entered), or a silent
    // extraction failed.
    Failed,
    // Nothing is left but to finish; an action other than extracting
    // (run.options.action) is the program's to carry out.
    Done,
    // A dialog left the program's message loop to run.
    MessageLoop,
};

// Opens the program file at programPath as the payload source, finds the
// payload, reads its header and arguments and loads the settings. False
// after a failure, whose message failure receives (on one line with the
// system's reason where the user interface shows such reasons).
bool GetSettings(ProgramRun& run, const SfxUi& ui, const XString& programPath, XString& failure);

// Start-up once the hidden owner window exists: settings, command line,
// the request read from both, the run log's opening lines, then the mode
// (main dialog, progress dialog or silent extraction; with -silent always
// the last).
Started InitInstance(ProgramRun& run, SfxUi& ui, UiWindow hiddenWindow, const XString& programPath,
                     const char* commandLine);

// The end of the run: the closing lines of the run log, which is closed.
// enteredMessageLoop tells which closing line applies. Returns the exit
// code.
int finishRun(ProgramRun& run, bool initialised, bool enteredMessageLoop);
