#pragma once
#include <cstdint>

#include "crypto/ZipCrypto.h"

class DataSink;
class LogBase;
class ZipCryptParams;

// The traditional-encryption side of a processor's output: the 12-byte
// encryption header goes to the sink ahead of everything else, then every
// byte is encrypted in place on its way out.
class ZipEncryptingOutput {
public:
    // Active when the settings ask for traditional encryption and no other
    // kind; the keys are set from their password.
    void begin(const ZipCryptParams& settings);
    bool isActive() const { return m_active; }
    // Writes the header once, before the first output; counts it in
    // outputCount. False when the sink refuses it.
    bool writeHeaderIfDue(DataSink* sink, uint64_t& outputCount, LogBase* log);
    void encrypt(uint8_t* data, uint32_t n);

private:
    ZipCrypto m_keys;
    uint32_t m_headerCrc = 0;
    bool m_active = false;
    bool m_headerWritten = false;
};
