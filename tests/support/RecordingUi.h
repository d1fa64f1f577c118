#pragma once
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "extraction/SfxUi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

// A user interface for the extractor's core that records what the core
// asks of it (message boxes and the messages of silent runs apart) and
// answers password requests from a script: each entry of
// passwords is typed in turn, and when the script runs out the dialog is
// cancelled. The dialogs themselves only count their showings.
class RecordingUi : public SfxUi {
public:
    struct Message {
        std::string caption, text;
        bool operator==(const Message& o) const { return caption == o.caption && text == o.text; }
    };

    void showMessage(UiWindow, const char* caption, const XString& text, bool) override {
        messages.push_back({caption, text.getUtf8()});
    }
    void noteMessage(const char* caption, const XString& text) override {
        notes.push_back({caption, text.getUtf8()});
    }
    bool askPassword(UiWindow, StringBuffer& password) override {
        ++passwordDialogs;
        password.clear();
        if (passwords.empty()) return false;
        password.setString(passwords.front().c_str());
        passwords.pop_front();
        return true;
    }
    bool runMainDialog(UiWindow, DialogCommands&) override {
        ++mainDialogs;
        return true;
    }
    bool runProgressDialog(UiWindow, DialogCommands&) override {
        ++progressDialogs;
        return true;
    }
    bool runFinishDialog(UiWindow) override {
        ++finishDialogs;
        return true;
    }
    void endDialog(UiWindow dialog, int result) override {
        endedDialogs.push_back({dialog, result});
    }
    void postQuit() override { ++quits; }
    void disableControl(UiWindow dialog, int id) override { disabled.push_back({dialog, id}); }
    void setControlText(UiWindow dialog, int id, const char* text) override {
        controlTexts.push_back({id, text});
    }
    bool setProgressBar(UiWindow dialog, int percent) override {
        progressBars.push_back({dialog, percent});
        return true;
    }
    QuiverProcess* startSetup(const XString&, const XString&, const XString&, bool) override {
        return nullptr;
    }
    [[noreturn]] void exitProcess(int) override { std::abort(); }
    // The dialogs open, as a test has them.
    OpenDialogs& dialogs() { return m_openDialogs; }

    std::deque<std::string> passwords;
    std::vector<Message> messages, notes;
    std::vector<std::pair<UiWindow, int>> endedDialogs, disabled, progressBars;
    std::vector<std::pair<int, std::string>> controlTexts;
    int passwordDialogs = 0, mainDialogs = 0, progressDialogs = 0, finishDialogs = 0, quits = 0;
};
