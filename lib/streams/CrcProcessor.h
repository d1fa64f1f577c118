#pragma once
#include <cstdint>

#include "crypto/ZipCRC.h"
#include "streams/DataProcessor.h"

// Passes its input on unchanged and computes the CRC-32 of every byte.
class CrcProcessor : public PassThroughProcessor {
public:
    const char* processorName() override { return "CrcProcessor"; }
    void beginProcessing() override;
    void endProcessing() override { m_finalCrc = m_crc.getCrc(); }

    uint32_t finalCrc() const { return m_finalCrc; }

protected:
    void inputWork(const uint8_t* data, uint32_t n) override { m_crc.updateCrc(data, n); }

private:
    ZipCRC m_crc;
    uint32_t m_finalCrc = 0;
};
