#include "SealedPieces.h"

#include <gtest/gtest.h>

#include "PayloadBuilder.h"

#ifdef _WIN32
#include "crypto/PayloadSeal.h"
#else
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

#ifndef _WIN32
std::string nonce(uint8_t kind, uint32_t entry, uint32_t chunk) {
    return std::string(1, static_cast<char>(kind)) + le(chunk, 3) + le(entry, 4);
}

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string hmacSha256(const std::string& key, const std::string& data) {
    uint8_t mac[32];
    unsigned n = 32;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), u8(data), data.size(), mac, &n);
    return std::string(reinterpret_cast<char*>(mac), 32);
}
#endif

}  // namespace

#ifndef _WIN32

SealedPieces::SealedPieces(const std::string& password, const std::string& salt,
                           uint32_t iterations)
    : m_salt(salt), m_iterations(iterations) {
    uint8_t master[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), u8(salt),
                                static_cast<int>(salt.size()), static_cast<int>(iterations),
                                EVP_sha256(), 32, master),
              1);
    const std::string prk(reinterpret_cast<char*>(master), 32);
    m_cipherKey = hmacSha256(prk, std::string("payload cipher key") + '\x01');
    m_tagKey = hmacSha256(prk, std::string("payload tag key") + '\x01');
    m_check = hmacSha256(prk, std::string("payload password check") + '\x01').substr(0, 16);
}

std::string SealedPieces::piece(Kind kind, uint32_t entry, uint32_t chunk,
                                const std::string& associated, const std::string& data) const {
    const std::string n = nonce(kind, entry, chunk);
    const size_t blocks = (data.size() + 15) / 16;
    std::string counters, keystream(blocks * 16 + 16, '\0');
    for (size_t b = 1; b <= blocks; ++b) counters += le(b, 8) + n;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int got = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, u8(m_cipherKey), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(&keystream[0]), &got, u8(counters),
                                static_cast<int>(counters.size())),
              1);
    EVP_CIPHER_CTX_free(ctx);
    std::string cipher = data;
    for (size_t i = 0; i < cipher.size(); ++i)
        cipher[i] = static_cast<char>(cipher[i] ^ keystream[i]);
    return cipher + hmacSha256(m_tagKey, n + associated + cipher).substr(0, 16);
}

#else

// The keys stay inside PayloadSeal: they are derived again for each piece.
SealedPieces::SealedPieces(const std::string& password, const std::string& salt,
                           uint32_t iterations)
    : m_password(password), m_salt(salt), m_iterations(iterations) {
    PayloadSeal seal;
    uint8_t check[16];
    EXPECT_TRUE(seal.deriveKeys(reinterpret_cast<const uint8_t*>(password.data()),
                                static_cast<uint32_t>(password.size()),
                                reinterpret_cast<const uint8_t*>(salt.data()), iterations, check));
    m_check.assign(reinterpret_cast<char*>(check), 16);
}

std::string SealedPieces::piece(Kind kind, uint32_t entry, uint32_t chunk,
                                const std::string& associated, const std::string& data) const {
    PayloadSeal seal;
    uint8_t check[16];
    seal.deriveKeys(reinterpret_cast<const uint8_t*>(m_password.data()),
                    static_cast<uint32_t>(m_password.size()),
                    reinterpret_cast<const uint8_t*>(m_salt.data()), m_iterations, check);
    payloadseal::PieceId id;
    id.kind = kind;
    id.entry = entry;
    id.chunk = chunk;
    std::string out = data;
    uint8_t tag[16];
    seal.seal(id, reinterpret_cast<const uint8_t*>(associated.data()),
              static_cast<uint32_t>(associated.size()), reinterpret_cast<uint8_t*>(&out[0]),
              static_cast<uint32_t>(out.size()), tag);
    return out + std::string(reinterpret_cast<char*>(tag), 16);
}

#endif

std::string SealedPieces::argument(uint8_t version) const {
    std::string value =
        std::string(1, static_cast<char>(version)) + le(m_iterations, 4) + m_salt + check();
    return value + le(PayloadBuilder::crc32(value), 4);
}

std::string SealedPieces::nameFields(uint8_t type, uint64_t localTime, uint32_t attributes) {
    return std::string(1, static_cast<char>(type)) + le(localTime, 8) + le(attributes, 4);
}
