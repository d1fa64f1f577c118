#pragma once
#include <cstdint>

class DialogCommands;
class QuiverProcess;
class StringBuffer;
class XString;

// A window of the user interface, opaque to the core.
using UiWindow = void*;

// The dialogs the user interface has open (null: not open). The progress
// bars of both follow the extraction.
struct OpenDialogs {
    UiWindow main = nullptr;
    UiWindow progress = nullptr;
};

// Ids the core addresses in the dialogs: controls, and the command the
// progress dialog posts to itself to start the extraction.
constexpr int kIdUnzipButton = 1001;
constexpr int kIdStartCommand = 1002;
constexpr int kIdProgressBar = 1008;
constexpr int kIdResultLabel = 1013;

// The seam between the extractor's core and the system's windows and
// shell. The Windows program implements it with message boxes, dialogs
// and ShellExecuteExW; the console program with standard error and the
// terminal. The core never calls a window function itself.
class SfxUi {
public:
    virtual ~SfxUi() = default;

    // A message box with the caption and an OK button, owned by owner.
    // wideText: shown through the wide call (otherwise 8-bit text).
    virtual void showMessage(UiWindow owner, const char* caption, const XString& text,
                             bool wideText) = 0;
    // Whether a failure's message should end with the system's reason for
    // it (the console program's users expect one; the Windows program's
    // messages stay as they are).
    virtual bool showsSystemReasons() const { return false; }
    // The same message in a silent run, which opens no window: written
    // where it can be seen without one, if the program has such a place
    // (the core has put it in the run log already).
    virtual void noteMessage(const char* caption, const XString& text) = 0;
    // The password dialog: the typed password, or false when cancelled.
    virtual bool askPassword(UiWindow owner, StringBuffer& password) = 0;
    // The main, progress and finish dialogs, modal; false when the dialog
    // could not be shown. The main and the progress dialog carry out their
    // commands through commands.
    virtual bool runMainDialog(UiWindow owner, DialogCommands& commands) = 0;
    virtual bool runProgressDialog(UiWindow owner, DialogCommands& commands) = 0;
    virtual bool runFinishDialog(UiWindow owner) = 0;
    const OpenDialogs& openDialogs() const { return m_openDialogs; }

    // Ends a dialog with a result; its modal loop returns.
    virtual void endDialog(UiWindow dialog, int result) = 0;
    // Posts the quit message that ends the program's message loop.
    virtual void postQuit() = 0;
    void endDialogAndQuit(UiWindow dialog, int result) {
        if (dialog) endDialog(dialog, result);
        postQuit();
    }
    virtual void disableControl(UiWindow dialog, int id) = 0;
    // Sets the text of a dialog's control (8-bit text).
    virtual void setControlText(UiWindow dialog, int id, const char* text) = 0;
    // Sets the dialog's progress bar; false when it has none.
    virtual bool setProgressBar(UiWindow dialog, int percent) = 0;

    // Starts the setup program by the shell's default action for the file
    // (arguments and working directory given); null when it cannot start.
    // silent: the start shows no window of its own either.
    virtual QuiverProcess* startSetup(const XString& fullPath, const XString& args,
                                      const XString& directory, bool silent) = 0;
    // Ends the process at once.
    [[noreturn]] virtual void exitProcess(int code) = 0;

protected:
    // Set as the dialogs open.
    OpenDialogs m_openDialogs;
};
