#pragma once
#include <cstdint>
#include <memory>

#include "extraction/RunState.h"
#include "payload/PayloadReader.h"
#include "request/CommandLine.h"
#include "request/RunLog.h"
#include "request/RunRequest.h"
#include "request/SfxConfig.h"
#include "streams/FileDataSource.h"
#include "text/StringBuffer.h"

// The parts of one run of the program, from start-up to the exit code. The
// program's entry point holds it as a local; start-up fills it and gives
// the extraction and the dialogs the parts they work on.
struct ProgramRun {
    explicit ProgramRun(OptionSet set) : optionSet(set) {}
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Whose options the command line holds.
    const OptionSet optionSet;
    // The program file, open as the payload source for the whole run, and
    // its size.
    std::unique_ptr<FileDataSource> source;
    int64_t programSize = 0;
    PayloadReader archive;
    // The payload's settings with the command line applied. Read once into
    // the request; after that only the run log's opening lines and the
    // dialogs' texts come from here.
    SfxConfig settings;
    CommandLineOptions options;
    // Given with -pwd or -pwdfile, or typed when asked for.
    StringBuffer password;
    RunLog runLog;
    RunRequest request;
    RunState state;
};
