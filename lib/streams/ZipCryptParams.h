#pragma once
#include <cstdint>

#include "text/StringBuffer.h"

// Encryption settings of a zip entry's destination, handed from the zip
// pipeline to the runs that encrypt (deflating, the encrypting copy) and on
// to the processors they build.
class ZipCryptParams {
public:
    enum : uint32_t { kNoEncryption = 0, kWinZipAes = 4 };

    ZipCryptParams() = default;
    ZipCryptParams(const ZipCryptParams&) = delete;
    ZipCryptParams& operator=(const ZipCryptParams&) = delete;
    virtual ~ZipCryptParams() = default;

    void copySettings(const ZipCryptParams& other);

    // Any kind other than none and WinZip AES is the library's own
    // password-based scheme.
    void setEncryptionKind(uint32_t kind) { m_encryptionKind = kind; }
    uint32_t encryptionKind() const { return m_encryptionKind; }
    void setKeyLength(uint32_t bits) { m_keyLength = bits; }
    uint32_t keyLength() const { return m_keyLength; }
    // The password's storage is trimmed to its length.
    bool setPassword(const char* password);
    const StringBuffer& password() const { return m_password; }
    void setTraditionalEncryption(bool on) { m_traditionalEncryption = on; }
    bool traditionalEncryption() const { return m_traditionalEncryption; }
    void setHeaderCrc(uint32_t crc) { m_headerCrc = crc; }
    uint32_t headerCrc() const { return m_headerCrc; }

private:
    uint32_t m_encryptionKind = kNoEncryption;
    uint32_t m_keyLength = 0;
    StringBuffer m_password;
    bool m_traditionalEncryption = false;
    uint32_t m_headerCrc = 0;
};
