#pragma once
#include <cstdint>

#include "crypto/ZipCRC.h"
#include "streams/DataProcessor.h"
#include "streams/ZipEncryptingOutput.h"

// Passes its input on. Without traditional encryption it computes the
// CRC-32 of the plain bytes; with it (and no other encryption kind) the
// output is the 12-byte encryption header made from the settings' header
// CRC-32, then every byte encrypted.
class ZipCrcProcessor : public PassThroughProcessor {
public:
    const char* processorName() override { return "CrcProcessor"; }
    void beginProcessing() override;
    void endProcessing() override;
    int pump(LogBase* log) override;

    // The CRC-32 of the input, or with traditional encryption the settings'
    // header CRC-32.
    uint32_t finalCrc() const { return m_finalCrc; }

protected:
    void inputWork(const uint8_t* data, uint32_t n) override;
    void outputWork(uint8_t* data, uint32_t n) override { m_encryption.encrypt(data, n); }

private:
    ZipEncryptingOutput m_encryption;
    ZipCRC m_crc;
    uint32_t m_finalCrc = 0;
};
