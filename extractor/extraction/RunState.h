#pragma once
#include <cstdint>
#include <memory>

#include "extraction/UndoList.h"
#include "platform/DirectoryHandle.h"
#include "platform/QuiverProcess.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

// What a run has produced: the extraction directory and what was made in
// it, the setup program, the exit code, and what the dialogs learn of the
// run.
struct RunState {
    RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // The extraction directory as settled ('\' separators), and the same
    // made absolute before it became the current directory: the setup
    // program is started by its full path.
    StringBuffer directory;
    StringBuffer fullDirectory;
    // The current directory before, restored at the end.
    XString savedDirectory;
    // The extraction directory, open while the extraction lasts:
    // everything is written, and removed again, through it.
    DirectoryHandle target;
    // The levels of the extraction directory this run made, removed again
    // at the end when empty.
    UndoList createdDirs;
    // What the extraction wrote, relative to target, for cleanup.
    UndoList undoList{&target};
    // Cleanup wanted and possible, decided before anything is extracted.
    bool cleanup = false;

    int32_t exitCode = 0;
    // The setup program; its handle stays open until the process ends.
    std::unique_ptr<QuiverProcess> setupProcess;
    bool passwordCancelled = false;
    // The setup program runs on unwatched: the main dialog closes.
    bool notWaitingForSetup = false;
    // The progress dialog's first start command has come.
    bool progressStarted = false;
};
