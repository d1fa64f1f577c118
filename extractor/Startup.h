#pragma once
#include "SfxUi.h"

class XString;

struct SfxContext;

// Opens the program's own file as the payload source, finds the payload,
// reads its header and arguments and loads the settings. False after a
// failure, whose message failure receives.
bool GetSettings(SfxContext& ctx, XString& failure);

// Start-up once the hidden owner window exists: settings, command line,
// the run log's opening lines, then the mode (main dialog, progress dialog
// or silent extraction; with -silent always the last). Sets
// ctx.noMessageLoop when the run is over once it returns. False when the
// payload could not be read (the mode is then never entered) or a silent
// extraction failed. An action other than extracting (ctx.options.action)
// enters no mode: it is the program's to carry out.
bool InitInstance(SfxContext& ctx, UiWindow hiddenWindow, const char* commandLine);

// The end of the run: the closing lines of the run log, which is closed.
// enteredMessageLoop tells which closing line applies. Returns the exit
// code.
int finishRun(SfxContext& ctx, bool initialised, bool enteredMessageLoop);
