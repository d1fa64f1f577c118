#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

class SfxConfig;
class StringBuffer;

// The password dialog's parameter: the settings that label it and the
// buffer that receives the typed password (cleared on Cancel).
struct PasswordRequest {
    SfxConfig& settings;
    StringBuffer& password;
};

// The dialog procedures. The password dialog takes a PasswordRequest, the
// others the run's SfxContext.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK finishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
