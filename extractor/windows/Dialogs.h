#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

class DialogProgress;
class SfxConfig;
class StringBuffer;
struct SfxContext;

// What the main, progress and finish dialogs work on: the run's objects
// and the receiver that moves their progress bars. Handed to each dialog
// as the parameter of its creation.
struct DialogRun {
    SfxContext& ctx;
    DialogProgress& progress;
};

// The password dialog's parameter: the settings that label it and the
// buffer that receives the typed password (cleared on Cancel).
struct PasswordRequest {
    SfxConfig& settings;
    StringBuffer& password;
};

// The dialog procedures. The password dialog takes a PasswordRequest, the
// others a DialogRun.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK finishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
