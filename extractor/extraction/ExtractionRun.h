#pragma once

class PayloadReader;
class RunLog;
class ExtractionProgress;
class SfxUi;
class StringBuffer;
struct RunRequest;
struct RunState;

// What an extraction works with: the user interface, the run log, the
// payload, the password (given, or typed when asked for), what the run
// asks for, and the state it leaves. The program's start-up puts it
// together from its own parts; tests from theirs.
struct ExtractionRun {
    SfxUi& ui;
    RunLog& runLog;
    PayloadReader& archive;
    StringBuffer& password;
    const RunRequest& request;
    RunState& state;
    // The dialogs' progress bars follow the payload read; null: none.
    ExtractionProgress* progress;
};
