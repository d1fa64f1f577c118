#pragma once
#include <cstdint>

#include "base/QuiverObject.h"
#include "text/StringBuffer.h"

class LogBase;

// Traditional PKWARE zip encryption: three keys driven by the password and
// the plain bytes, and a 12-byte header in front of the entry data whose
// last byte checks the password. initKeys, checkHeader and makeHeader leave
// the keys ready for the entry's data.
class ZipCrypto : public QuiverObject {
public:
    bool setPassword(const char* text) { return m_password.setString(text); }
    void initKeys();
    void updateKeys(uint8_t byte);
    uint8_t keystreamByte() const;
    void decryptBytes(uint8_t* data, uint32_t n);
    void encryptBytes(uint8_t* data, uint32_t n);
    bool checkHeader(const uint8_t header[12], uint32_t dosTime, uint32_t crc32,
                     bool isDataDescriptor, LogBase* log);
    void makeHeader(uint32_t crc32, uint8_t header[12], LogBase* log);

    uint32_t key0() const { return m_key0; }
    uint32_t key1() const { return m_key1; }
    uint32_t key2() const { return m_key2; }

private:
    uint32_t m_key0 = 0, m_key1 = 0, m_key2 = 0;
    StringBuffer m_password;
};
