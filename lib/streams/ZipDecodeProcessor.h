#pragma once

#include "streams/DataProcessor.h"

class ZipCrypto;

// Passes its input on, decrypting every byte with the attached traditional
// zip cipher (whose keys are already past the encryption header); without
// one it only copies.
class ZipDecodeProcessor : public PassThroughProcessor {
public:
    const char* processorName() override { return "PassThruProcessor"; }
    void attachDecryptor(ZipCrypto* keys) { m_keys = keys; }

protected:
    void outputWork(uint8_t* data, uint32_t n) override;

private:
    ZipCrypto* m_keys = nullptr;
};
