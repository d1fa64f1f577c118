/*
 * Carries out the core's user-interface calls with Win32: message boxes, modal dialogs run from
 * the program's dialog templates, control updates, and launching the setup program through the
 * shell. UiWindow values are window handles, cast back on each call. Each dialog procedure gets
 * its request or link structure as the creation parameter. The dialog functions report failure
 * only when DialogBoxParamW itself returns -1.
 */
#include "WindowsUi.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>

#include "Dialogs.h"
#include "WideText.h"
#include "platform/QuiverProcess.h"
#include "resource.h"
#include "text/StringBuffer.h"

namespace {
HWND asWindow(UiWindow w) { return static_cast<HWND>(w); }

INT_PTR runDialog(int id, UiWindow owner, DLGPROC procedure, const void* parameter) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), asWindow(owner),
                           procedure, reinterpret_cast<LPARAM>(parameter));
}
}  // namespace

void WindowsUi::showMessage(UiWindow owner, const char* caption, const XString& text,
                            bool wideText) {
    XString title;
    title.setFromUtf8(caption);
    // wideText chooses the UTF-16 call; otherwise both texts go through their ANSI code-page form.
    if (wideText)
        MessageBoxW(asWindow(owner), wide(text), wide(title), MB_OK);
    else
        MessageBoxA(asWindow(owner), text.getAnsi(), title.getAnsi(), MB_OK);
}

bool WindowsUi::askPassword(UiWindow owner, StringBuffer& password) {
    PasswordRequest request{m_texts, password};
    INT_PTR result = runDialog(IDD_PASSWORD, owner, passwordDialogProc, &request);
    // The password counts as given unless the dialog was cancelled or could not be made (-1); any
    // other result, such as IDOK, accepts it.
    return result != IDCANCEL && result != -1;
}

bool WindowsUi::runMainDialog(UiWindow owner, DialogCommands& commands) {
    // The link lives on this frame for the dialog's whole modal run, so its procedure may keep the
    // pointer until the dialog ends.
    DialogLink link{commands, m_texts, m_openDialogs.main};
    return runDialog(IDD_MAIN, owner, mainDialogProc, &link) != -1;
}

bool WindowsUi::runProgressDialog(UiWindow owner, DialogCommands& commands) {
    DialogLink link{commands, m_texts, m_openDialogs.progress};
    return runDialog(IDD_PROGRESS, owner, progressDialogProc, &link) != -1;
}

bool WindowsUi::runFinishDialog(UiWindow owner) {
    return runDialog(IDD_FINISH, owner, finishDialogProc, &m_texts) != -1;
}

void WindowsUi::endDialog(UiWindow dialog, int result) { EndDialog(asWindow(dialog), result); }

void WindowsUi::postQuit() { PostQuitMessage(0); }

void WindowsUi::setControlText(UiWindow dialog, int id, const char* text) {
    SetDlgItemTextA(asWindow(dialog), id, text);
}

void WindowsUi::disableControl(UiWindow dialog, int id) {
    HWND item = GetDlgItem(asWindow(dialog), id);
    // A control the dialog lacks is passed over, since GetDlgItem then gives no window.
    if (item) EnableWindow(item, FALSE);
}

bool WindowsUi::setProgressBar(UiWindow dialog, int percent) {
    HWND bar = GetDlgItem(asWindow(dialog), kIdProgressBar);
    if (!bar) return false;
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    return true;
}

QuiverProcess* WindowsUi::startSetup(const XString& fullPath, const XString& args,
                                     const XString& directory, bool silent) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // This flag makes the shell hand back the started process's handle in hProcess, which
    // QuiverProcess then takes over.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    // A silent run opens no window, not even the shell's error box.
    if (silent) info.fMask |= SEE_MASK_FLAG_NO_UI;
    info.lpFile = wide(fullPath);
    info.lpParameters = args.isEmpty() ? nullptr : wide(args);
    info.lpDirectory = wide(directory);
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return nullptr;
    return QuiverProcess::adopt(info.hProcess);
}

void WindowsUi::exitProcess(int code) {
    // exit, not ExitProcess: the run-time's streams (the run log) are flushed.
    std::exit(code);
}
