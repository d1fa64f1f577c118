#pragma once
#include <cstdint>

#include "base/DataBuffer.h"

class LogBase;
class StringBuffer;

// Blowfish in ECB over whole buffers. The two 32-bit halves of a block are
// read and written in little-endian order, left half first; a partial last
// block is zero-filled.
class Blowfish {
public:
    Blowfish() = default;
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // min(bits, 448) rounded down to a multiple of 8, at least 40.
    int setKeyLength(int bits);
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void setSwapWords(bool on) { m_swapWords = on ? 1 : 0; }
    bool setKeyFromBytes(const void* bytes, uint32_t n);
    bool setKeyFromPassword(const StringBuffer& password);
    void keySchedule();

    // n bytes, ceil(n / 8) blocks written to out.
    void encryptEcb(const uint8_t* in, uint8_t* out, uint32_t n) const;
    void decryptEcb(const uint8_t* in, uint8_t* out, uint32_t n) const;

    // Buffer operations: a new buffer (empty for empty input) or null.
    DataBuffer* encrypt(const DataBuffer& in, LogBase* log);
    DataBuffer* encryptScheduled(const DataBuffer& in, LogBase* log);
    DataBuffer* encryptPaddedScheduled(DataBuffer& in, LogBase* log);
    DataBuffer* encryptPadded(DataBuffer& in, LogBase* log);
    DataBuffer* decryptUnpad(const DataBuffer& in, LogBase* log);
    DataBuffer* decrypt(const DataBuffer& in, LogBase* log);
    DataBuffer* decryptScheduled(const DataBuffer& in, LogBase* log);
    DataBuffer* decryptUnpadScheduled(const DataBuffer& in, LogBase* log);

private:
    void encryptHalves(uint32_t& left, uint32_t& right) const;
    void decryptHalves(uint32_t& left, uint32_t& right) const;
    uint32_t f(uint32_t x) const;
    DataBuffer* run(const DataBuffer& in, bool encrypt, bool unpad, int failurePoint, LogBase* log);
    DataBuffer* runPadded(DataBuffer& in, int failurePoint, LogBase* log);

    uint32_t m_p[18] = {};
    uint32_t m_s[4][256] = {};
    int32_t m_keyBits = 128;
    int32_t m_paddingScheme = 0;
    int32_t m_swapWords = 0;
    DataBuffer m_key;
};
