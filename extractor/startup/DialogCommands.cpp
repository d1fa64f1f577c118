/*
 * Carries out the main and progress dialogs' commands against the run request they share with the
 * extraction. The main dialog's field is seeded from the request, and Unzip writes the field back
 * into unzipDir before extracting. The progress dialog's start command extracts once, guarded by
 * RunState.progressStarted. Either path may open the finish dialog and end the message loop.
 */
#include "startup/DialogCommands.h"

#include "extraction/ExtractionDirectory.h"
#include "extraction/ExtractionDriver.h"
#include "extraction/RunState.h"
#include "platform/FilePaths.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// A directory text for the field: "null" stands for an empty one.
void showDirectory(const XString& directory, XString& field) {
    if (directory.equalsAnsi("null"))
        field.clear();
    else
        field.copyFrom(directory);
}

}  // namespace

void DialogCommands::initialUnzipDirectory(XString& field) {
    // With AutoTemp and no directory asked for, the new temporary name is both shown and stored,
    // so Unzip with the field left unchanged extracts there.
    if (m_request.unzipDir.isEmpty() && m_request.autoTemp) {
        StringBuffer name;
        makeTempDirName(name);
        field.setFromUtf8(name.getString());
        m_request.unzipDir.copyFrom(field);
        return;
    }
    const XString& directory =
        m_request.unzipDir.isEmpty() ? m_request.defaultDir : m_request.unzipDir;
    if (directory.isEmpty())
        getCurrentDirectory(field);
    else
        showDirectory(directory, field);
}

bool DialogCommands::unzipFromMainDialog(UiWindow dialog, const XString& field) {
    SfxUi& ui = m_run.ui;
    if (field.isEmpty()) {
        XString warning;
        warning.setFromUtf8("Please enter an unzip directory.");
        ui.showMessage(dialog, "Warning", warning, false);
        return false;
    }
    m_request.unzipDir.copyFrom(field);
    bool extracted = runExtraction(m_run, dialog);
    // Both show together in a window; a console prints the bar first.
    ui.setProgressBar(dialog, 100);
    ui.setControlText(dialog, kIdResultLabel, extracted ? "Finished!" : "Error!");
    if (m_request.showFinish) ui.runFinishDialog(dialog);
    // The dialog and the loop end only when the state is not waiting for setup; otherwise the main
    // dialog stays open showing its result.
    if (m_run.state.notWaitingForSetup) ui.endDialogAndQuit(dialog, kIdUnzipButton);
    return true;
}

void DialogCommands::unzipFromProgressDialog(UiWindow dialog) {
    RunState& state = m_run.state;
    // The progress dialog's timer keeps posting the start command. Setting the flag before the run
    // makes every later post return at once.
    if (state.progressStarted) return;
    state.progressStarted = true;
    m_run.runLog.write("Unzipping from progress dialog...\r\n");
    runExtraction(m_run, dialog);
    m_run.ui.endDialog(dialog, kIdStartCommand);
    if (m_request.showFinish)
        m_run.ui.runFinishDialog(dialog);
    else
        m_run.ui.postQuit();
}

bool DialogCommands::directoryNamed() const { return m_request.unzipDirNamed; }
