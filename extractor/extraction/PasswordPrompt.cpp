/*
 * Gets a password the payload accepts: a given one is tried first, then, outside a silent run, the
 * dialog until it fits or is cancelled. Each try sets the password on the PayloadReader and asks
 * it to check it; only a check that cannot be made ends the loop at once.
 */
#include "extraction/PasswordPrompt.h"

#include "extraction/ExtractionRun.h"
#include "extraction/RunMessages.h"
#include "extraction/RunState.h"
#include "payload/PayloadReader.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

bool askPassword(ExtractionRun& run, UiWindow owner) {
    const RunRequest& request = run.request;
    StringBuffer& password = run.password;
    // Each pass either returns or, after a wrong password, clears it, so the next pass opens the
    // dialog: a wrong -pwd password in a run that is not silent leads to the dialog.
    for (;;) {
        if (password.getSize() == 0) {
            if (request.silent) {
                XString text;
                text.setFromUtf8(
                    "The package is encrypted: give its password with -pwd or -pwdfile.");
                showMessage(run, owner, "Error", text, true);
                return false;
            }
            run.state.passwordCancelled = !run.ui.askPassword(owner, password);
            if (run.state.passwordCancelled) return false;
            // An empty typed password is not checked: the dialog is shown again.
            if (password.getSize() == 0) continue;
        }
        run.archive.setPassword(password.getString());
        StringBuffer reason;
        const PasswordCheck check = run.archive.checkPassword(reason);
        if (check == PasswordCheck::kRight) return true;
        // A check that cannot even be made will not get better.
        if (check == PasswordCheck::kFailed) {
            run.runLog.write("%s\r\n", reason.getString());
            XString text;
            text.setFromUtf8(reason.getString());
            showMessage(run, owner, "Error", text, true);
            return false;
        }
        XString text;
        if (request.wrongPasswordText.isEmpty())
            text.setFromUtf8("Incorrect password.");
        else
            text.copyFrom(request.wrongPasswordText);
        const XString& caption = request.wrongPasswordCaption;
        showMessage(run, owner, caption.isEmpty() ? "Error" : caption.getUtf8(), text, true);
        // Nobody is there to type another one.
        if (request.silent) return false;
        password.clear();
    }
}
