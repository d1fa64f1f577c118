#include "Dialogs.h"

#include "DialogProgress.h"
#include "ExtractionDriver.h"
#include "SfxContext.h"
#include "WindowPlacement.h"
#include "platform/FilePaths.h"
#include "platform/FileSystem.h"
#include "resource.h"
#include "text/XString.h"

namespace {

const wchar_t* wide(XString& text) { return reinterpret_cast<const wchar_t*>(text.getWide()); }

// The settings texts, applied only when not empty. A null control id
// stands for the dialog's title.
bool applyText(HWND dialog, int id, SfxConfig& settings, const char* key) {
    XString text;
    settings.getText(key, text);
    if (text.isEmpty()) return false;
    if (id == 0)
        SetWindowTextW(dialog, wide(text));
    else
        SetDlgItemTextW(dialog, id, wide(text));
    return true;
}

void applyTitleAndCaption(HWND dialog, SfxConfig& settings, const char* title,
                          const char* caption) {
    applyText(dialog, 0, settings, title);
    applyText(dialog, IDC_CAPTION, settings, caption);
}

// The DialogRun given at creation, kept with the dialog window.
DialogRun& runOf(HWND dialog) {
    return *reinterpret_cast<DialogRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

DialogRun& keepRun(HWND dialog, LPARAM lParam) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return runOf(dialog);
}

bool isCloseCommand(UINT message, WPARAM wParam) {
    return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE;
}

void endAndQuit(HWND dialog, INT_PTR result) {
    EndDialog(dialog, result);
    PostQuitMessage(0);
}

// A directory setting for the field: "null" stands for an empty one.
void showDirectory(HWND dialog, XString& directory) {
    SetDlgItemTextW(dialog, IDC_UNZIP_DIR, directory.equalsAnsi("null") ? L"" : wide(directory));
}

// A new temporary directory name, qvz_XXXX beside where the temporary
// file of that name would go; nothing is created.
void newTempDirectoryName(XString& out) {
    XString base;
    base.setFromUtf8("qvz");
    makeTempFilePath(base, out, nullptr);
    StringBuffer name(out.getUtf8());
    for (int removed = 0; removed < 1001 && name.containsChar('.') && name.lastChar() != '.';
         ++removed)
        name.shorten(1);
    if (name.lastChar() == '.') name.shorten(1);
    out.setFromUtf8(name.getString());
}

void initMainDialog(HWND dialog, DialogRun& run) {
    SfxConfig& settings = run.ctx.settings;
    XString directory;
    settings.getText("UnzipDir", directory);
    if (!directory.isEmpty()) {
        showDirectory(dialog, directory);
    } else if (settings.getBool("AutoTemp")) {
        newTempDirectoryName(directory);
        settings.setText("UnzipDir", directory);
        SetDlgItemTextW(dialog, IDC_UNZIP_DIR, wide(directory));
    } else {
        settings.getText("DefaultDir", directory);
        if (directory.isEmpty()) getCurrentDirectory(directory);
        showDirectory(dialog, directory);
    }

    applyTitleAndCaption(dialog, settings, "MainTitle", "MainCaption");
    if (applyText(dialog, IDC_UNZIP_LABEL, settings, "MainUnzipLabel")) {
        applyText(dialog, IDC_UNZIP, settings, "MainUnzipBtn");
        applyText(dialog, IDCANCEL, settings, "MainCloseBtn");
        applyText(dialog, IDC_BROWSE, settings, "MainBrowseBtn");
    }

    int width = settings.getInt("MainWidth"), height = settings.getInt("MainHeight");
    centreWindow(dialog, width, height);
    if (width != 0 && height != 0) {
        // The buttons follow the new right edge.
        MoveWindow(GetDlgItem(dialog, IDC_UNZIP), width - 86, 11, 75, 25, TRUE);
        MoveWindow(GetDlgItem(dialog, IDCANCEL), width - 86, 41, 75, 25, TRUE);
    }
    run.progress.setMainDialog(dialog);
}

void unzipFromMainDialog(HWND dialog, DialogRun& run) {
    SfxContext& ctx = run.ctx;
    wchar_t field[512];
    if (GetDlgItemTextW(dialog, IDC_UNZIP_DIR, field, 512) == 0) {
        XString warning;
        warning.setFromUtf8("Please enter an unzip directory.");
        ctx.ui.showMessage(dialog, "Warning", warning, false);
        return;
    }
    XString directory;
    directory.setFromWide(reinterpret_cast<const char16_t*>(field));
    ctx.settings.setText("UnzipDir", directory);
    bool extracted = runExtraction(ctx, dialog);
    SetDlgItemTextA(dialog, IDC_RESULT, extracted ? "Finished!" : "Error!");
    ctx.ui.setProgressBar(dialog, 100);
    if (ctx.settings.getBool("ShowFin")) ctx.ui.runFinishDialog(dialog);
    if (ctx.notWaitingForSetup) endAndQuit(dialog, IDC_UNZIP);
}

void initProgressDialog(HWND dialog, SfxContext& ctx) {
    ctx.runLog.write("Progress dialog initialization...\r\n");
    ctx.runLog.reopen(6);
    ctx.progressDialog = dialog;
    applyTitleAndCaption(dialog, ctx.settings, "ProgressTitle", "ProgressCaption");
    centreWindow(dialog, ctx.settings.getInt("ProgressWidth"), ctx.settings.getInt("ProgressHeight"));
    SetTimer(dialog, 1, 200, nullptr);
    ctx.runLog.write("Displayed progress dialog and set timer...\r\n");
    ctx.runLog.reopen(7);
}

// The extraction starts from the first timer tick, inside this command.
void unzipFromProgressDialog(HWND dialog, SfxContext& ctx) {
    if (ctx.progressStarted) return;
    ctx.progressStarted = true;
    ctx.runLog.write("Unzipping from progress dialog...\r\n");
    runExtraction(ctx, dialog);
    EndDialog(dialog, IDC_START);
    if (ctx.settings.getBool("ShowFin"))
        ctx.ui.runFinishDialog(dialog);
    else
        PostQuitMessage(0);
}

}  // namespace

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initMainDialog(dialog, keepRun(dialog, lParam));
        return TRUE;
    }
    if (isCloseCommand(message, wParam)) {
        endAndQuit(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDCANCEL:
        endAndQuit(dialog, IDCANCEL);
        return TRUE;
    case IDC_BROWSE: {
        XString path;
        if (browseForFolder(dialog, path)) SetDlgItemTextW(dialog, IDC_UNZIP_DIR, wide(path));
        return TRUE;
    }
    case IDC_UNZIP:
        unzipFromMainDialog(dialog, runOf(dialog));
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SfxConfig& settings = reinterpret_cast<PasswordRequest*>(lParam)->settings;
        applyTitleAndCaption(dialog, settings, "PwTitle", "PwCaption");
        applyText(dialog, IDOK, settings, "PwdOkBtn");
        applyText(dialog, IDCANCEL, settings, "PwdCancelBtn");
        centreWindow(dialog, settings.getInt("PwWidth"), settings.getInt("PwHeight"));
        return TRUE;
    }
    // The close command ends the dialog with nothing typed, so the password
    // loop asks again.
    if (isCloseCommand(message, wParam)) {
        EndDialog(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    StringBuffer& password =
        reinterpret_cast<PasswordRequest*>(GetWindowLongPtrW(dialog, DWLP_USER))->password;
    switch (LOWORD(wParam)) {
    case IDOK: {
        char typed[500];
        GetDlgItemTextA(dialog, IDC_PASSWORD, typed, sizeof typed);
        password.setString(typed);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    case IDCANCEL:
        password.clear();
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initProgressDialog(dialog, keepRun(dialog, lParam).ctx);
        return TRUE;
    }
    if (message == WM_TIMER) {
        SfxContext& ctx = runOf(dialog).ctx;
        ctx.runLog.write("Received timer event...\r\n");
        ctx.runLog.reopen(5);
        PostMessageW(dialog, WM_COMMAND, IDC_START, 0);
        return TRUE;
    }
    if (isCloseCommand(message, wParam)) {
        runOf(dialog).ctx.runLog.write("Progress Dialog - Close...\r\n");
        endAndQuit(dialog, SC_CLOSE);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_START) {
        unzipFromProgressDialog(dialog, runOf(dialog).ctx);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK finishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SfxConfig& settings = keepRun(dialog, lParam).ctx.settings;
        applyTitleAndCaption(dialog, settings, "FinTitle", "FinCaption");
        applyText(dialog, IDC_FINISH_OK, settings, "FinOkBtn");
        centreWindow(dialog, settings.getInt("FinWidth"), settings.getInt("FinHeight"));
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
