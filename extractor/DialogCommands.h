#pragma once
#include "SfxUi.h"

class XString;
struct SfxContext;

// What the dialogs do, apart from drawing them: the Windows dialogs and
// the console's stand-ins for them both call these.

// The directory the main dialog's field starts with: UnzipDir, a new
// temporary directory name (stored as UnzipDir) when AutoTemp is set,
// DefaultDir, or else the current directory. The text "null" in UnzipDir
// or DefaultDir stands for an empty field.
void initialUnzipDirectory(SfxContext& ctx, XString& field);

// The main dialog's Unzip command with the directory field's text. An
// empty field gets a warning and changes nothing (false). Otherwise the
// extraction runs into that directory and the dialog shows its result;
// true.
bool unzipFromMainDialog(SfxContext& ctx, UiWindow dialog, XString& field);

// The progress dialog's start command: the first one runs the extraction
// and ends the dialog, later ones do nothing.
void unzipFromProgressDialog(SfxContext& ctx, UiWindow dialog);
