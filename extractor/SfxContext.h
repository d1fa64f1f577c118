#pragma once
#include <cstdint>
#include <memory>

#include "CommandLine.h"
#include "RunLog.h"
#include "SfxConfig.h"
#include "SfxUi.h"
#include "PayloadReader.h"
#include "platform/QuiverProcess.h"
#include "streams/FileDataSource.h"
#include "text/StringBuffer.h"

class ExtractionProgress;

// The objects that live for the whole run of the extractor. The program
// holds one; tests make their own.
struct SfxContext {
    explicit SfxContext(SfxUi& userInterface) : ui(userInterface) {}

    SfxUi& ui;
    SfxConfig settings;
    PayloadReader archive;
    StringBuffer password;
    RunLog runLog;
    // Set by the program before start-up: whose options the command line
    // holds. What they ask for beyond the settings, once parsed.
    OptionSet optionSet = OptionSet::Windows;
    CommandLineOptions options;
    // The program file, open as the payload source for the whole run.
    std::unique_ptr<FileDataSource> source;
    // The setup program; its handle stays open until the process ends.
    std::unique_ptr<QuiverProcess> setupProcess;
    ExtractionProgress* progress = nullptr;
    int32_t exitCode = 0;
    int64_t programSize = 0;
    // Set when the main and the progress dialog initialise.
    UiWindow mainDialog = nullptr;
    UiWindow progressDialog = nullptr;
    bool noMessageLoop = false;
    bool notWaitingForSetup = false;
    bool passwordCancelled = false;
    bool progressStarted = false;
};
