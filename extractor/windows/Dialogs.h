#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "extraction/SfxUi.h"

class DialogCommands;
class SfxConfig;
class StringBuffer;

// The main and the progress dialog's parameter: the commands they carry
// out, the settings that label them, and where the user interface keeps
// the dialog's window while it is open.
struct DialogLink {
    DialogCommands& commands;
    const SfxConfig& texts;
    UiWindow& window;
};

// The password dialog's parameter: the settings that label it and the
// buffer that receives the typed password (cleared on Cancel).
struct PasswordRequest {
    const SfxConfig& settings;
    StringBuffer& password;
};

// The dialog procedures. The main and the progress dialog take a
// DialogLink, the password dialog a PasswordRequest, the finish dialog the
// settings (const SfxConfig).
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK finishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
