#pragma once
#include "SfxUi.h"

struct SfxContext;

// The console program's user interface: message boxes become
// "Caption: text" lines on standard error, the password is read from the
// terminal without echo, and the setup program is started directly. The
// main dialog becomes a prompt for the directory (none when -unzipDir
// named it), the progress bars a progress line on standard error. Texts
// that come from the payload are written with their control characters
// escaped.
class ConsoleUi : public SfxUi {
public:
    // The run the stand-in dialogs work on; given before the first one.
    void attach(SfxContext& ctx) { m_ctx = &ctx; }

    void showMessage(UiWindow owner, const char* caption, XString& text, bool wideText) override;
    bool showsSystemReasons() const override { return true; }
    // Standard error is no window: the same line as showMessage.
    void noteMessage(const char* caption, XString& text) override {
        showMessage(nullptr, caption, text, true);
    }
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner) override;
    bool runProgressDialog(UiWindow owner) override;
    bool runFinishDialog(UiWindow owner) override;
    // There is no window to end or message loop to leave on a console.
    void endDialog(UiWindow dialog, int result) override {}
    void postQuit() override {}
    void disableControl(UiWindow dialog, int id) override {}
    void setControlText(UiWindow dialog, int id, const char* text) override;
    bool setProgressBar(UiWindow dialog, int percent) override;
    QuiverProcess* startSetup(XString& fullPath, XString& args, XString& directory) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    // Ends the progress line before other text is written.
    void endProgressLine();

    SfxContext* m_ctx = nullptr;
    int m_shownPercent = -1;
    bool m_lineOpen = false;
};
