#pragma once
#include <cstdint>

class LogBase;
class Output;
class ProgressMonitor;
class QuiverHandle;

// Copies into an output through a CrcProcessor, with the CRC-32 of what
// passes (0 on failure); the output and the run report to the monitor
// (which may be null).
bool copyMemoryToOutput(const void* data, uint32_t length, Output* output, uint32_t& crcOut,
                        ProgressMonitor* monitor, LogBase* log);
// Copies the open file from its current position to its end.
bool copyFileHandleToOutput(QuiverHandle* handle, Output* output, uint32_t& crcOut,
                            ProgressMonitor* monitor, LogBase* log);
