#pragma once
#include "extraction/SfxUi.h"

class SfxConfig;

// The Windows program's user interface: message boxes, the dialogs and
// the shell's execute operation. The dialogs take their titles, texts and
// sizes from texts, the run's settings.
class WindowsUi : public SfxUi {
public:
    explicit WindowsUi(const SfxConfig& texts) : m_texts(texts) {}

    void showMessage(UiWindow owner, const char* caption, const XString& text,
                     bool wideText) override;
    // A GUI program has nowhere to write without a window: the run log
    // holds the message.
    void noteMessage(const char*, const XString&) override {}
    bool askPassword(UiWindow owner, StringBuffer& password) override;
    bool runMainDialog(UiWindow owner, DialogCommands& commands) override;
    bool runProgressDialog(UiWindow owner, DialogCommands& commands) override;
    bool runFinishDialog(UiWindow owner) override;
    void endDialog(UiWindow dialog, int result) override;
    void postQuit() override;
    void disableControl(UiWindow dialog, int id) override;
    void setControlText(UiWindow dialog, int id, const char* text) override;
    bool setProgressBar(UiWindow dialog, int percent) override;
    QuiverProcess* startSetup(const XString& fullPath, const XString& args,
                              const XString& directory, bool silent) override;
    [[noreturn]] void exitProcess(int code) override;

private:
    const SfxConfig& m_texts;
};
