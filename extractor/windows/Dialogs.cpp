/*
 * Windows dialog procedures for the main, password, progress and finish dialogs. On WM_INITDIALOG
 * each one stores its creation parameter in DWLP_USER and reads it back for later messages.
 * Titles, labels and sizes come from the settings and replace the resource's own only where the
 * setting is not empty or zero. The main and progress dialogs hand their work to DialogCommands,
 * the password dialog fills the caller's buffer, and the finish dialog only closes. The close
 * command, Cancel or OK on the main, progress or finish dialog also posts a quit message, ending
 * the message loop.
 */
#include "Dialogs.h"

#include "WideText.h"
#include "WindowPlacement.h"
#include "request/RunLog.h"
#include "request/SettingNames.h"
#include "request/SfxConfig.h"
#include "resource.h"
#include "startup/DialogCommands.h"

namespace {

// The settings texts, applied only when not empty. A null control id
// stands for the dialog's title.
bool applyText(HWND dialog, int id, const SfxConfig& settings, const char* key) {
    XString text;
    settings.getText(key, text);
    // An empty setting leaves the dialog resource's text in place. The false return lets callers
    // skip related labels.
    if (text.isEmpty()) return false;
    if (id == 0)
        SetWindowTextW(dialog, wide(text));
    else
        SetDlgItemTextW(dialog, id, wide(text));
    return true;
}

void applyTitleAndCaption(HWND dialog, const SfxConfig& settings, const char* title,
                          const char* caption) {
    applyText(dialog, 0, settings, title);
    applyText(dialog, IDC_CAPTION, settings, caption);
}

// The dialog's parameter, given at its creation and kept with it.
template <typename Parameter>
Parameter& parameterOf(HWND dialog) {
    // This is only meaningful after keepParameter has stored the pointer during WM_INITDIALOG.
    return *reinterpret_cast<Parameter*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

template <typename Parameter>
Parameter& keepParameter(HWND dialog, LPARAM lParam) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return parameterOf<Parameter>(dialog);
}

bool isCloseCommand(UINT message, WPARAM wParam) {
    // The system uses the low four bits of a WM_SYSCOMMAND wParam, so they are masked off before
    // comparing with SC_CLOSE.
    return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE;
}

void endAndQuit(HWND dialog, INT_PTR result) {
    EndDialog(dialog, result);
    PostQuitMessage(0);
}

void initMainDialog(HWND dialog, DialogLink& link) {
    const SfxConfig& settings = link.texts;
    XString directory;
    // Seeding the field may store a new temporary directory in the request, so it must run before
    // any Unzip command.
    link.commands.initialUnzipDirectory(directory);
    SetDlgItemTextW(dialog, IDC_UNZIP_DIR, wide(directory));

    applyTitleAndCaption(dialog, settings, setting::kMainTitle, setting::kMainCaption);
    // The buttons keep their resource texts unless the unzip label is customised too.
    if (applyText(dialog, IDC_UNZIP_LABEL, settings, setting::kMainUnzipLabel)) {
        applyText(dialog, IDC_UNZIP, settings, setting::kMainUnzipBtn);
        applyText(dialog, IDCANCEL, settings, setting::kMainCloseBtn);
        applyText(dialog, IDC_BROWSE, settings, setting::kMainBrowseBtn);
    }

    int width = settings.getInt(setting::kMainWidth),
        height = settings.getInt(setting::kMainHeight);
    centreWindow(dialog, width, height);
    // Only a custom size moves the buttons. With width 400 they go to x = 314, and their 75-wide
    // right edge at 389 leaves 11 pixels to the side.
    if (width != 0 && height != 0) {
        // The buttons follow the new right edge.
        MoveWindow(GetDlgItem(dialog, IDC_UNZIP), width - 86, 11, 75, 25, TRUE);
        MoveWindow(GetDlgItem(dialog, IDCANCEL), width - 86, 41, 75, 25, TRUE);
    }
    // The user interface's window slot is filled only after the field, labels and size are set.
    link.window = dialog;
}

void unzipPressed(HWND dialog, DialogCommands& commands) {
    // GetDlgItemTextW truncates a longer path to the 511 characters that fit here, plus the
    // terminator.
    wchar_t field[512] = {};
    GetDlgItemTextW(dialog, IDC_UNZIP_DIR, field, 512);
    XString directory;
    setFromWide(directory, field);
    commands.unzipFromMainDialog(dialog, directory);
}

void initProgressDialog(HWND dialog, DialogLink& link) {
    RunLog& runLog = link.commands.runLog();
    runLog.write("Progress dialog initialization...\r\n");
    runLog.reopen(6);
    link.window = dialog;
    const SfxConfig& settings = link.texts;
    applyTitleAndCaption(dialog, settings, setting::kProgressTitle, setting::kProgressCaption);
    centreWindow(dialog, settings.getInt(setting::kProgressWidth),
                 settings.getInt(setting::kProgressHeight));
    // The timer starts the extraction after the dialog is up rather than inside WM_INITDIALOG.
    // Each 200 ms tick posts the start command, which DialogCommands acts on only once.
    SetTimer(dialog, 1, 200, nullptr);
    runLog.write("Displayed progress dialog and set timer...\r\n");
    runLog.reopen(7);
}

}  // namespace

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initMainDialog(dialog, keepParameter<DialogLink>(dialog, lParam));
        return TRUE;
    }
    if (isCloseCommand(message, wParam)) {
        endAndQuit(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    // Cancel, like the close command, ends the dialog and posts quit, so the run finishes without
    // extracting.
    case IDCANCEL: endAndQuit(dialog, IDCANCEL); return TRUE;
    case IDC_BROWSE: {
        XString path;
        if (browseForFolder(dialog, path)) SetDlgItemTextW(dialog, IDC_UNZIP_DIR, wide(path));
        return TRUE;
    }
    case IDC_UNZIP: unzipPressed(dialog, parameterOf<DialogLink>(dialog).commands); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const SfxConfig& settings = keepParameter<PasswordRequest>(dialog, lParam).settings;
        applyTitleAndCaption(dialog, settings, setting::kPwTitle, setting::kPwCaption);
        applyText(dialog, IDOK, settings, setting::kPwdOkBtn);
        applyText(dialog, IDCANCEL, settings, setting::kPwdCancelBtn);
        centreWindow(dialog, settings.getInt(setting::kPwWidth),
                     settings.getInt(setting::kPwHeight));
        return TRUE;
    }
    // The close command ends the dialog with nothing typed, so the password
    // loop asks again.
    if (isCloseCommand(message, wParam)) {
        EndDialog(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    StringBuffer& password = parameterOf<PasswordRequest>(dialog).password;
    switch (LOWORD(wParam)) {
    case IDOK: {
        char typed[500];
        // A typed password longer than 499 characters is cut to fit the buffer with its
        // terminator.
        GetDlgItemTextA(dialog, IDC_PASSWORD, typed, sizeof typed);
        password.setString(typed);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    case IDCANCEL:
        // Cancel empties the buffer, so the caller sees no password.
        password.clear();
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initProgressDialog(dialog, keepParameter<DialogLink>(dialog, lParam));
        return TRUE;
    }
    if (message == WM_TIMER) {
        RunLog& runLog = parameterOf<DialogLink>(dialog).commands.runLog();
        runLog.write("Received timer event...\r\n");
        runLog.reopen(5);
        PostMessageW(dialog, WM_COMMAND, kIdStartCommand, 0);
        return TRUE;
    }
    if (isCloseCommand(message, wParam)) {
        parameterOf<DialogLink>(dialog).commands.runLog().write("Progress Dialog - Close...\r\n");
        endAndQuit(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kIdStartCommand) {
        parameterOf<DialogLink>(dialog).commands.unzipFromProgressDialog(dialog);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK finishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The finish dialog's parameter is the settings object itself, not a DialogLink.
        const SfxConfig& settings = keepParameter<const SfxConfig>(dialog, lParam);
        applyTitleAndCaption(dialog, settings, setting::kFinTitle, setting::kFinCaption);
        applyText(dialog, IDC_FINISH_OK, settings, setting::kFinOkBtn);
        centreWindow(dialog, settings.getInt(setting::kFinWidth),
                     settings.getInt(setting::kFinHeight));
        return TRUE;
    }
    if (isCloseCommand(message, wParam)) {
        endAndQuit(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_FINISH_OK) {
        endAndQuit(dialog, IDC_FINISH_OK);
        return TRUE;
    }
    return FALSE;
}
