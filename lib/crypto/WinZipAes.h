#pragma once
#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/HmacSha1.h"

class DataBuffer;
class LogBase;
class StringBuffer;

// The state of one WinZip AES entry.
struct WzAesContext {
    uint8_t counter[16];
    uint8_t keystream[16];
    HmacSha1Context auth;
    int32_t position;
    int32_t passwordLength;
    int32_t strength;
};

// WinZip AES entry encryption (AE-1/AE-2): PBKDF2-HMAC-SHA1 keys from the
// password and a random salt, AES in counter mode, a 2-byte password
// verifier and a 10-byte HMAC-SHA1 authentication code. Entry data is
// salt, verifier, encrypted data, authentication code. The stream and file
// forms are streams/WinZipAesStream.h.
class WinZipAes {
public:
    enum { kStrength128 = 1, kStrength192 = 2, kStrength256 = 3 };
    static constexpr int kMaxPasswordLength = 128;
    // Counter-mode work is done in slices of this many bytes.
    static constexpr uint32_t kSlice = 8096;

    WinZipAes() = default;
    virtual ~WinZipAes() = default;

    static int saltLength(int strength) { return 4 * strength + 4; }
    static int overhead(int strength) { return saltLength(strength) + 12; }
    // 192 bits -> 2, 256 -> 3, anything else -> 1.
    static int strengthForKeyLength(int bits) { return bits == 192 ? 2 : bits == 256 ? 3 : 1; }

    bool wzCryptInit(int strength, const uint8_t* password, int passwordLength, const uint8_t* salt,
                     uint8_t verifier[2], WzAesContext& ctx, LogBase* log, bool verbose);
    void encrypt(uint8_t* data, uint32_t n, WzAesContext& ctx);
    void decrypt(uint8_t* data, uint32_t n, WzAesContext& ctx);
    int finish(uint8_t mac[10], WzAesContext& ctx);

    // A whole entry in memory. out receives the plain data; a wrong
    // password sets badPassword, damaged data badAuthentication.
    bool decryptMemory(const uint8_t* data, uint32_t size, const StringBuffer& password,
                       int strength, DataBuffer& out, LogBase* log, bool verbose, bool& badPassword,
                       bool& badAuthentication);
    // Encrypts a whole entry with a fresh salt; out receives the entry data.
    bool encryptMemory(const uint8_t* data, uint32_t size, const StringBuffer& password,
                       int strength, DataBuffer& out, LogBase* log, bool verbose);

    // Sixteen salt bytes for a new entry from the library's random source,
    // reseeded with the tick count first.
    static void makeSalt(uint8_t salt[16]);

private:
    Aes m_aes;
};
