#pragma once
#include <cstdint>

#include "streams/ZipCryptParams.h"

class DataProcessor;
class InflateSink;
class Inflater;
class DataSource;
class LogBase;
class Output;
class QuiverHandle;
class ProgressMonitor;
class ZipCrypto;

// What a deflate road reports besides its result.
struct DeflateResult {
    uint32_t crc = 0;  // CRC-32 of the input, when asked for
    uint64_t inputBytes = 0;
    uint64_t outputBytes = 0;
};

// One-shot operations that each build an inflater or a one-processor
// pipeline around a source and a destination. Each job (scan, copy,
// decode, deflate) runs over a DataSource; its forms for memory and open
// file handles only wrap their input in one. Inflating keeps its three
// forms: memory (and small files) decode whole in memory, a data source
// (and large files) through the streaming loop. Whoever runs one sets the
// encryption settings (copySettings) and the progress monitor first; the
// monitor goes to the sinks it builds and to the pipeline.
class PipelineHelp : public ZipCryptParams {
public:
    explicit PipelineHelp(ProgressMonitor* monitor = nullptr) : m_monitor(monitor) {}

    // Inflate raw deflate data into output; crcOut is the CRC-32 of what
    // was written. Damaged data fails with a text naming the damage.
    bool inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output,
                               uint32_t& crcOut, LogBase* log);
    // The same without the CRC-32, for an output that keeps its own.
    bool inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output, LogBase* log);
    // The same into a sink of the caller's, with an inflater the caller
    // keeps from one stream to the next (restarted here): nothing is
    // allocated. The sink takes all it is given.
    static bool inflateMemoryToSink(Inflater& inflater, const uint8_t* data, uint32_t length,
                                    InflateSink& sink, LogBase* log);
    // overrunOut: bytes read from the source past the end of the stream.
    bool inflateSourceToOutput(DataSource* source, Output* output, LogBase* log,
                               uint32_t& overrunOut, uint32_t& crcOut, bool verbose);

    // Files above 4,000,000 bytes are streamed, smaller ones loaded.
    bool inflateFileToOutput(const char* utf8Path, Output* output, uint32_t& crcOut,
                             LogBase* log, bool verbose);

    // CRC-32 scans through a CrcProcessor pipeline into a null sink.
    bool crcOfMemory(const void* data, uint32_t length, uint32_t& crcOut, LogBase* log);
    // Reads the source to its end; rewinding it is the caller's affair.
    bool crcOfSource(DataSource* source, uint32_t& crcOut, LogBase* log);
    // Reads the open file from its current position to its end.
    bool crcOfFileHandle(QuiverHandle* handle, uint32_t& crcOut, LogBase* log);

    // Copies into output with the CRC-32 of what passes.
    bool copyMemoryToOutput(const void* data, uint32_t length, Output* output, uint32_t& crcOut,
                            LogBase* log);
    bool copyFileHandleToOutput(QuiverHandle* handle, Output* output, uint32_t& crcOut,
                                LogBase* log);

    // Traditional zip decryption of what follows the encryption header, with
    // keys already past it, into output.
    bool decodeSourceToOutput(DataSource* source, ZipCrypto& keys, Output* output, LogBase* log);
    bool decodeMemoryToOutput(const void* data, uint32_t length, ZipCrypto& keys, Output* output,
                              LogBase* log);
    // Copies into output with traditional encryption (the settings'
    // password and header CRC-32): the 12-byte header, then every byte.
    bool encryptingCopyToOutput(DataSource* source, Output* output, uint64_t& outputBytes, LogBase* log);

    // Raw deflate at level into output through a DeflateProcessor; with
    // traditional encryption in the settings the output is encrypted.
    bool deflateMemoryToOutput(const void* data, uint32_t length, Output* output, int level,
                               bool computeCrc, DeflateResult& result, LogBase* log);
    bool deflateSourceToOutput(DataSource* source, Output* output, int level, bool computeCrc,
                               DeflateResult& result, LogBase* log);
    bool deflateFileHandleToOutput(QuiverHandle* handle, Output* output, int level,
                                   bool computeCrc, DeflateResult& result, LogBase* log);

private:
    struct InflateTexts;
    static const InflateTexts kMemoryTexts;
    // Logs why an inflation failed, when it did; false then.
    static bool judgeInflation(const Inflater& inflater, bool complete, bool aborted, bool writeFailed,
                               const InflateTexts& texts, LogBase* log);
    // Inflates data[0, length) or, when source is given, the source.
    bool inflateMemory(const uint8_t* data, uint32_t length, Output* output, uint32_t* crcOut,
                       LogBase* log);
    // crcOut null: no CRC-32 is computed.
    bool inflateRoad(const uint8_t* data, uint32_t length, DataSource* source, Output* output,
                     uint32_t* crcOut, uint32_t* overrunOut, const InflateTexts& texts,
                     LogBase* log, bool verbose);
    // Runs source → CrcProcessor (over a 60,000-byte work buffer) → null
    // sink; failAllocText is logged when the work buffer cannot be had,
    // failRunText (when given) when the run fails.
    bool crcScan(DataSource* source, uint32_t& crcOut, const char* failAllocText, const char* failRunText,
                 LogBase* log);
    // Runs source → CrcProcessor → output; a missing source or work buffer
    // logs setupFailText.
    bool copyRun(DataSource* source, Output* output, uint32_t& crcOut, const char* setupFailText, LogBase* log);
    bool deflateRun(DataSource* source, Output* output, int level, bool computeCrc,
                    DeflateResult& result, const char* setupFailText, LogBase* log);
    // Runs source → processor → output (through a file sink that reports to
    // the monitor).
    bool runToOutput(DataSource* source, DataProcessor& processor, Output* output, LogBase* log);

    ProgressMonitor* m_monitor;
};
