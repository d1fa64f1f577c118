#pragma once
#include <cstdint>

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class QuiverHandle;
class ZipCryptParams;

// How a deflate run compresses: the level, whether the CRC-32 of the input
// is computed, and the encryption settings when there are any (with
// traditional encryption in them the output is encrypted, as a
// DeflateProcessor does it). The settings are read when the run begins.
struct DeflateOptions {
    int level;
    bool computeCrc;
    const ZipCryptParams* encryption = nullptr;
};

// What a deflate run reports besides its result.
struct DeflateResult {
    uint32_t crc = 0;  // CRC-32 of the input, when asked for
    uint64_t inputBytes = 0;
    uint64_t outputBytes = 0;
};

// Raw deflate into output through a DeflateProcessor; the output and the
// run report to the monitor (which may be null). On failure the result is
// all zero.
bool deflateMemoryToOutput(const void* data, uint32_t length, Output* output,
                           const DeflateOptions& options, DeflateResult& result,
                           ProgressMonitor* monitor, LogBase* log);
bool deflateSourceToOutput(DataSource* source, Output* output, const DeflateOptions& options,
                           DeflateResult& result, ProgressMonitor* monitor, LogBase* log);
// Deflates the open file from its current position to its end.
bool deflateFileHandleToOutput(QuiverHandle* handle, Output* output, const DeflateOptions& options,
                               DeflateResult& result, ProgressMonitor* monitor, LogBase* log);
