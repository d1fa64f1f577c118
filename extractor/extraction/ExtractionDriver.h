#pragma once
#include "extraction/SfxUi.h"

struct ExtractionRun;

// The one operation that does the extractor's work, whichever mode started
// it: checks the payload and the password, settles and enters the
// extraction directory, extracts, runs the setup program, waits for it,
// cleans up and restores the current directory. True when every entry was
// extracted. A cancelled password, a failed extraction or a setup program
// that cannot be started make the exit code 1.
bool runExtraction(ExtractionRun& run, UiWindow owner);
