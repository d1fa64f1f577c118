#pragma once
#include "SfxUi.h"

struct DialogRun;

// The Windows program's user interface: message boxes, the dialogs and
// the shell's execute operation.
class WindowsUi : public SfxUi {
public:
    // The run the dialogs work on; given before the first dialog.
    void attach(DialogRun& run) { m_run = &run; }

    void showMessage(UiWindow owner, const char* caption, XString& text, bool wideText) override;
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner) override;
    bool runProgressDialog(UiWindow owner) override;
    bool runFinishDialog(UiWindow owner) override;
    void endDialogAndQuit(UiWindow dialog, int result) override;
    void disableControl(UiWindow dialog, int id) override;
    bool setProgressBar(UiWindow dialog, int percent) override;
    QuiverProcess* startSetup(XString& fullPath, XString& args, XString& directory) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    DialogRun* m_run = nullptr;
};
