#pragma once
#include "SfxUi.h"

struct SfxContext;

// The Windows program's user interface: message boxes, the dialogs and
// the shell's execute operation.
class WindowsUi : public SfxUi {
public:
    // The run the dialogs work on; given before the first dialog.
    void attach(SfxContext& ctx) { m_ctx = &ctx; }

    void showMessage(UiWindow owner, const char* caption, XString& text, bool wideText) override;
    // A GUI program has nowhere to write without a window: the run log
    // holds the message.
    void noteMessage(const char*, XString&) override {}
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner) override;
    bool runProgressDialog(UiWindow owner) override;
    bool runFinishDialog(UiWindow owner) override;
    void endDialog(UiWindow dialog, int result) override;
    void postQuit() override;
    void disableControl(UiWindow dialog, int id) override;
    void setControlText(UiWindow dialog, int id, const char* text) override;
    bool setProgressBar(UiWindow dialog, int percent) override;
    QuiverProcess* startSetup(XString& fullPath, XString& args, XString& directory) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    SfxContext* m_ctx = nullptr;
};
