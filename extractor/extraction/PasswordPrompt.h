#pragma once
#include "extraction/SfxUi.h"

struct ExtractionRun;

// The password loop: the password of -pwd or -pwdfile first, then the
// dialog until the password fits or the dialog is cancelled. A silent run
// never shows the dialog: without a password, or with a wrong one, it
// fails.
bool askPassword(ExtractionRun& run, UiWindow owner);
