#pragma once
#include <cstdint>

#include "crypto/ZipCRC.h"
#include "streams/DataProcessor.h"
#include "streams/ZipEncryptingOutput.h"

class Deflater;

// Deflates what it reads from its source into a raw deflate stream, with
// the CRC-32 and optionally the Adler-32 of the input. With traditional
// encryption in its settings the output is the encryption header, then the
// compressed bytes encrypted. Compressed bytes
// wait in a 25,000-byte buffer until the sink takes them.
class DeflateProcessor : public DataProcessor {
public:
    DeflateProcessor(int level, bool computeCrc, bool computeAdler);
    ~DeflateProcessor() override;

    const char* processorName() override { return "DeflateProcessor"; }
    void beginProcessing() override;
    void endProcessing() override;
    int pump(LogBase* log) override;
    uint64_t pendingBytes() override;

    // False when the compressor's or the output buffer's memory could not
    // be had (checked after beginProcessing).
    bool isReady() const;
    uint32_t finalCrc() const { return m_finalCrc; }
    uint32_t adler32() const;

private:
    // Runs the compressor over the pending input into the empty output
    // buffer; false when it could make no progress.
    bool compressStep(bool finish);

    int m_level;
    bool m_computeCrc;
    bool m_computeAdler;
    Deflater* m_stream = nullptr;
    uint8_t* m_out = nullptr;
    uint32_t m_outWaiting = 0;  // compressed bytes not yet taken by the sink
    uint32_t m_outIndex = 0;    // where they start in the output buffer
    bool m_deflateFinished = false;
    bool m_crcOn = false;
    ZipEncryptingOutput m_encryption;
    ZipCRC m_crc;
    uint32_t m_finalCrc = 0;
};
