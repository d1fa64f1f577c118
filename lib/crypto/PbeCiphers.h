#pragma once

#include "crypto/Aes.h"
#include "crypto/Blowfish.h"
#include "crypto/TwoFish.h"

class DataBuffer;
class LogBase;
class StringBuffer;

// The three ciphers of the password-based encryption, keyed from a password
// for one algorithm code: AES and Twofish in CBC, any other code Blowfish.
// Whole-buffer and piece-by-piece users share this one set-up.
class PbeCiphers {
public:
    explicit PbeCiphers(int code) : m_code(code) {}

    bool setKey(int keyBits, const StringBuffer& password);
    int code() const { return m_code; }

    // One padded encryption / one decrypt-and-unpad with the chosen cipher;
    // a new buffer or null.
    DataBuffer* encryptPadded(DataBuffer& in, LogBase* log);
    DataBuffer* decryptUnpad(const DataBuffer& in, LogBase* log);

    Aes aes;
    TwoFish twofish;
    Blowfish blowfish;

private:
    int m_code;
};
