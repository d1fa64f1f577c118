#pragma once
#include <cstdint>

#include "base/DataBuffer.h"
#include "crypto/TwofishCore.h"

class LogBase;
class StringBuffer;

// Twofish in CBC over whole buffers. Operations without an IV argument
// start from a fixed default IV (kDefaultIv), the same for both directions.
class TwoFish {
public:
    enum { kModeCbc = 2 };
    enum { kEncrypt = 0, kDecrypt = 1 };
    static const uint32_t kDefaultIv[4];

    TwoFish() = default;
    virtual ~TwoFish() = default;
    TwoFish(const TwoFish&) = delete;
    TwoFish& operator=(const TwoFish&) = delete;

    int setKeyLength(int bits);
    void setModeCbc() { m_mode = kModeCbc; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void setSwapWords(bool on) { m_swapWords = on ? 1 : 0; }
    bool setKeyFromBytes(const void* bytes, uint32_t n);
    bool setKeyFromPassword(const StringBuffer& password);
    void makeKey(int direction);

    // Each returns a new buffer (empty for empty input) or null. ivOut
    // receives the last chaining block; iv is taken as zero when shorter
    // than 16 bytes.
    DataBuffer* encryptIvOut(const DataBuffer& in, DataBuffer& ivOut, LogBase* log);
    DataBuffer* encryptIvInOut(const DataBuffer& in, DataBuffer& iv, LogBase* log);
    DataBuffer* encryptPaddedIvIn(DataBuffer& in, const DataBuffer& iv, LogBase* log);
    DataBuffer* decryptIvOut(const DataBuffer& in, DataBuffer& ivOut, LogBase* log);
    DataBuffer* decryptIvInOut(const DataBuffer& in, DataBuffer& iv, LogBase* log);
    DataBuffer* decryptUnpadIvIn(const DataBuffer& in, const DataBuffer& iv, LogBase* log);
    DataBuffer* encryptPadded(DataBuffer& in, LogBase* log);
    DataBuffer* decryptUnpad(const DataBuffer& in, LogBase* log);

private:
    enum Finish { kNone, kSwap, kUnpadThenSwap };
    DataBuffer* run(const DataBuffer& in, bool encrypt, const DataBuffer* ivIn, DataBuffer* ivOut,
                    Finish finish, int failurePoint, LogBase* log);
    DataBuffer* runPadded(DataBuffer& in, const DataBuffer* ivIn, int failurePoint, LogBase* log);

    twofish::KeySchedule m_schedule;
    bool m_keyed = false;
    DataBuffer m_key;
    int32_t m_keyBits = 256;
    int32_t m_paddingScheme = 0;
    int32_t m_swapWords = 0;
    int32_t m_mode = kModeCbc;
};
