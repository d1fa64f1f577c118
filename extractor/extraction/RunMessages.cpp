/*
 * Routes the core's messages: showMessage picks a message box or, in a silent run, the run log and
 * the user interface's note, and showError and failEarly build on it.
 */
#include "extraction/RunMessages.h"

#include "extraction/ExtractionRun.h"
#include "extraction/RunState.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

void showMessage(ExtractionRun& run, UiWindow owner, const char* caption, const XString& text,
                 bool wideText) {
    if (!run.request.silent) {
        run.ui.showMessage(owner, caption, text, wideText);
        return;
    }
    run.runLog.write("%s: %s\r\n", caption, text.getUtf8());
    run.ui.noteMessage(caption, text);
}

void showError(ExtractionRun& run, UiWindow owner, const char* text, const char* detail, bool wide,
               const StringBuffer* reason) {
    XString message;
    message.setFromUtf8(text);
    message.appendUtf8(detail);
    // The reason is added only when given, not empty and wanted by the user interface; otherwise
    // the message is text and detail alone.
    if (reason && reason->getSize() > 0 && run.ui.showsSystemReasons()) {
        message.appendUtf8(": ");
        message.appendUtf8(reason->getString());
    }
    showMessage(run, owner, "Error", message, wide);
}

bool failEarly(ExtractionRun& run, UiWindow owner) {
    run.state.exitCode = 1;
    run.ui.endDialogAndQuit(owner, 0);
    return false;
}
