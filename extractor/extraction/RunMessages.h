#pragma once
#include "extraction/SfxUi.h"

class StringBuffer;
class XString;
struct ExtractionRun;

// Every message of the core: a message box, or in a silent run a
// "Caption: text" line in the run log, and noted by the user interface.
void showMessage(ExtractionRun& run, UiWindow owner, const char* caption, const XString& text,
                 bool wideText);

// An "Error" message of text followed by detail. reason: the system's
// reason for the failure, added where the user interface shows such
// reasons.
void showError(ExtractionRun& run, UiWindow owner, const char* text, const char* detail, bool wide,
               const StringBuffer* reason = nullptr);

// The early failures of an extraction: exit code 1, the owner dialog ended
// and the program's message loop left. False, for the caller to return.
bool failEarly(ExtractionRun& run, UiWindow owner);
