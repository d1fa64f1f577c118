#pragma once
#include "extraction/ExtractionRun.h"
#include "extraction/SfxUi.h"

class RunLog;
class XString;
struct RunRequest;

// What the main and the progress dialog do, apart from drawing them: the
// Windows dialogs and the console's stand-ins for them both call these.
class DialogCommands {
public:
    // request is run's request: the main dialog's directory goes there.
    DialogCommands(RunRequest& request, const ExtractionRun& run)
        : m_request(request), m_run(run) {}

    // The directory the main dialog's field starts with: the one asked
    // for, a new temporary directory name (then asked for) with AutoTemp,
    // DefaultDir, or else the current directory. The text "null" as the
    // directory asked for or as DefaultDir stands for an empty field.
    void initialUnzipDirectory(XString& field);

    // The main dialog's Unzip command with the directory field's text. An
    // empty field gets a warning and changes nothing (false). Otherwise the
    // extraction runs into that directory and the dialog shows its result;
    // true.
    bool unzipFromMainDialog(UiWindow dialog, const XString& field);

    // The progress dialog's start command: the first one runs the
    // extraction and ends the dialog, later ones do nothing.
    void unzipFromProgressDialog(UiWindow dialog);

    // -unzipDir named the directory: the main dialog has its answer.
    bool directoryNamed() const;
    // For the dialogs' own lines.
    RunLog& runLog() { return m_run.runLog; }

private:
    RunRequest& m_request;
    ExtractionRun m_run;
};
