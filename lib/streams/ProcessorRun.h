#pragma once
#include <cstdint>

class DataProcessor;
class DataSink;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

// One processor between a source and a destination, run until the source
// has ended: what the one-shot jobs (CRC-32 scans, copies, traditional
// encryption, deflating) have in common. The processor is the caller's,
// set up beforehand.

// The input buffer each job gives its processor.
constexpr uint32_t kProcessorRunBufferSize = 60000;

// Runs source → processor → sink; the sink and the pipeline report to the
// monitor (which may be null).
bool runProcessor(DataSource* source, DataProcessor& processor, DataSink& sink,
                  ProgressMonitor* monitor, LogBase* log);
// The same into an output, through a file sink.
bool runProcessorToOutput(DataSource* source, DataProcessor& processor, Output* output,
                          ProgressMonitor* monitor, LogBase* log);
