#pragma once
#include "RecordingUi.h"
#include "extraction/ExtractionRun.h"
#include "extraction/RunState.h"
#include "payload/PayloadReader.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "text/StringBuffer.h"

// The parts an extraction works with, as the program's start-up puts them
// together, over a recording user interface. A table of cases makes one
// per case: a payload reader reads one payload.
struct ExtractorParts {
    RecordingUi ui;
    PayloadReader archive;
    StringBuffer password;
    RunLog runLog;
    RunRequest request;
    RunState state;
    ExtractionProgress* progress = nullptr;

    ExtractionRun run() { return {ui, runLog, archive, password, request, state, progress}; }
};
