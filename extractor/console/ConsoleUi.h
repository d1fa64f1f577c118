#pragma once
#include "extraction/SfxUi.h"

class SfxConfig;

// The console program's user interface: message boxes become
// "Caption: text" lines on standard error, the password is read from the
// terminal without echo, and the setup program is started directly. The
// main dialog becomes a prompt for the directory (none when -unzipDir
// named it), the progress bars a progress line on standard error. Texts
// that come from the payload are written with their control characters
// escaped. The stand-ins take their texts from texts, the run's settings.
class ConsoleUi : public SfxUi {
public:
    explicit ConsoleUi(const SfxConfig& texts) : m_texts(texts) {}

    void showMessage(UiWindow owner, const char* caption, const XString& text,
                     bool wideText) override;
    bool showsSystemReasons() const override { return true; }
    // Standard error is no window: the same line as showMessage.
    void noteMessage(const char* caption, const XString& text) override {
        showMessage(nullptr, caption, text, true);
    }
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner, DialogCommands& commands) override;
    bool runProgressDialog(UiWindow owner, DialogCommands& commands) override;
    bool runFinishDialog(UiWindow owner) override;
    // There is no window to end or message loop to leave on a console.
    void endDialog(UiWindow dialog, int result) override {}
    void postQuit() override {}
    void disableControl(UiWindow dialog, int id) override {}
    void setControlText(UiWindow dialog, int id, const char* text) override;
    bool setProgressBar(UiWindow dialog, int percent) override;
    QuiverProcess* startSetup(const XString& fullPath, const XString& args,
                              const XString& directory, bool silent) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    // Ends the progress line before other text is written.
    void endProgressLine();

    const SfxConfig& m_texts;
    // The stand-ins' windows: tags that tell the core a dialog is up.
    char m_mainStandIn = 0;
    char m_progressStandIn = 0;
    int m_shownPercent = -1;
    bool m_lineOpen = false;
};
