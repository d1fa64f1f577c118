#pragma once
#include "SfxUi.h"

// The Windows program's user interface: message boxes, the dialogs and
// the shell's execute operation.
class WindowsUi : public SfxUi {
public:
    void showMessage(UiWindow owner, const char* caption, XString& text, bool wideText) override;
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner) override { return false; }
    bool runProgressDialog(UiWindow owner) override { return false; }
    bool runFinishDialog(UiWindow owner) override { return false; }
    void endDialogAndQuit(UiWindow dialog, int result) override;
    void disableControl(UiWindow dialog, int id) override;
    bool setProgressBar(UiWindow dialog, int percent) override;
    QuiverProcess* startSetup(XString& fullPath, XString& args, XString& directory) override;
    [[noreturn]] void exitProcess(int code) override;
};
