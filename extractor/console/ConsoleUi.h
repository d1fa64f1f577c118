#pragma once
#include "SfxUi.h"

// The console program's user interface: message boxes become
// "Caption: text" lines on standard error, the password is read from the
// terminal without echo, and the setup program is started directly.
class ConsoleUi : public SfxUi {
public:
    void showMessage(UiWindow owner, const char* caption, XString& text, bool wideText) override;
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner) override { return false; }
    bool runProgressDialog(UiWindow owner) override { return false; }
    bool runFinishDialog(UiWindow owner) override { return false; }
    // There are no dialogs to end or controls to change on a console.
    void endDialogAndQuit(UiWindow dialog, int result) override {}
    void disableControl(UiWindow dialog, int id) override {}
    bool setProgressBar(UiWindow dialog, int percent) override { return false; }
    QuiverProcess* startSetup(XString& fullPath, XString& args, XString& directory) override;
    [[noreturn]] void exitProcess(int code) override;
};
