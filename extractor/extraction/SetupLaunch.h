#pragma once
#include <cstdint>

#include "extraction/SfxUi.h"

class XString;
struct ExtractionRun;

// Once everything is extracted: the setup program the request names, run
// in the extraction directory and, when asked, waited for (its exit code
// becomes the program's), then the cleanup it allows. A dry run or a run
// without a setup program only cleans up. A setup program that cannot be
// started makes the exit code 1.
void runSetup(ExtractionRun& run, UiWindow owner);

// Runs command through the command interpreter; when waiting, exitCode
// receives the child's exit code.
bool runThroughShell(bool noWait, const XString& command, int32_t& exitCode);
