#pragma once
#include <cstdint>

#include "base/DataBuffer.h"
#include "crypto/AesKernels.h"

class LogBase;
class StringBuffer;

// AES block cipher (FIPS-197) in CBC over whole buffers or a stream of
// pieces, and in counter mode for WinZip AES. The IV stored in the object
// never advances: every call starts from it.
class Aes {
public:
    enum { kModeCbc = 1, kModeCtr = 3 };
    enum { kEncrypt = 0, kDecrypt = 1 };
    // Results of the raw operations besides a bit count.
    enum { kNothingToDo = 0, kBadMode = -1, kNotReady = -5, kWrongDirection = -6 };

    Aes() = default;
    Aes(const Aes&) = delete;
    Aes& operator=(const Aes&) = delete;

    int setKeyLength(int bits);
    void setModeCbc() { m_mode = kModeCbc; }
    void setModeCtr() { m_mode = kModeCtr; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void setSwapWords(bool on) { m_swapWords = on ? 1 : 0; }
    bool setKeyFromBuffer(const DataBuffer& key);
    bool setKeyFromBytes(const void* bytes, uint32_t n);
    bool setKeyFromPassword(const StringBuffer& password);
    void setIv(const DataBuffer& iv);
    bool prepare(int mode, int direction);

    // Raw CBC over bits / 128 whole blocks; a bit count or a result code.
    int encryptCbcBits(const uint8_t* in, int bits, uint8_t* out, DataBuffer& iv, bool keepIv);
    int encryptCbc(const uint8_t* in, int bits, uint8_t* out);
    bool decryptCbc(const uint8_t* in, int bits, uint8_t* out, uint32_t& outBytes, LogBase* log);
    bool decryptCbcChained(const uint8_t* in, int bits, uint8_t* out, uint32_t& outBytes,
                           uint8_t chain[16], bool useStoredIv, LogBase* log);
    // Counter mode in place; needs prepare(kModeCtr, kEncrypt).
    void ctrCrypt(uint8_t* data, uint32_t n, uint8_t counter[16], uint8_t keystream[16],
                  int& position);

    // Buffer operations: a new buffer (empty for empty input), null when
    // memory runs out. The caller deletes the result.
    DataBuffer* encryptRaw(const DataBuffer& in, LogBase* log);
    DataBuffer* encryptRawWithIv(const DataBuffer& in, DataBuffer& iv, LogBase* log);
    DataBuffer* encryptPaddedWithIv(DataBuffer& in, DataBuffer& iv, LogBase* log);
    DataBuffer* encryptPadded(DataBuffer& in, LogBase* log);
    DataBuffer* decryptChained(const DataBuffer& in, uint8_t chain[16], LogBase* log);
    DataBuffer* decryptChainedUnprepared(const DataBuffer& in, uint8_t chain[16], LogBase* log);
    DataBuffer* decryptChainedUnpad(const DataBuffer& in, uint8_t chain[16], LogBase* log);
    DataBuffer* decryptUnpad(const DataBuffer& in, LogBase* log);
    // One whole piece: decrypt with the stored IV, then unpad.
    bool decryptPieceInto(const DataBuffer& in, DataBuffer& out, LogBase* log);
    // The same over the piece itself: length becomes the plain length.
    // Touches no library object, so that each thread may use an Aes of
    // its own.
    bool decryptPieceInPlace(uint8_t* data, uint32_t& length, LogBase* log);

    bool isReady() const { return m_notReady == 0; }
    int keyLengthCode() const { return m_keyLengthCode; }

private:
    DataBuffer* runEncrypt(const DataBuffer& in, int failurePoint, LogBase* log);
    DataBuffer* runDecryptChained(const DataBuffer& in, uint8_t chain[16], bool unpad,
                                  int failurePoint, LogBase* log);
    void unpad(DataBuffer& out);
    // The length of a decrypted piece without its padding (swapping its
    // words first where the object says so).
    uint32_t unpaddedLength(uint8_t* data, uint32_t length) const;

    int32_t m_paddingScheme = 0;
    uint8_t m_swapWords = 0;
    DataBuffer m_key;
    int32_t m_keyLengthCode = 2;
    int32_t m_notReady = 1;
    int32_t m_mode = kModeCbc;
    int32_t m_direction = kEncrypt;
    uint8_t m_iv[16] = {};
    aeskernels::Schedule m_schedule;
};
