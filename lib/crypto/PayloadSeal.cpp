#include "crypto/PayloadSeal.h"

#include <cstring>

#include "crypto/Pbkdf2.h"

namespace {

constexpr char kCipherKeyLabel[] = "payload cipher key";
constexpr char kTagKeyLabel[] = "payload tag key";
constexpr char kCheckLabel[] = "payload password check";

// HKDF-Expand (RFC 5869) for one block of output: HMAC-SHA256(prk, info
// || 0x01); the master key is already uniform, so no extract step.
void expand(const uint8_t prk[32], const char* label, uint8_t out[32]) {
    const uint8_t counter = 1;
    HmacSha256Context ctx;
    hmacSha256Begin(ctx);
    hmacSha256Key(prk, 32, ctx);
    hmacSha256Data(label, static_cast<uint32_t>(std::strlen(label)), ctx);
    hmacSha256Data(&counter, 1, ctx);
    hmacSha256End(out, 32, ctx);
}

}  // namespace

using payloadseal::wipe;

void payloadseal::pieceNonce(const PieceId& id, uint8_t nonce[kNonceBytes]) {
    nonce[0] = id.kind;
    for (int i = 0; i < 3; ++i) nonce[1 + i] = static_cast<uint8_t>(id.chunk >> (8 * i));
    for (int i = 0; i < 4; ++i) nonce[4 + i] = static_cast<uint8_t>(id.entry >> (8 * i));
}

void payloadseal::wipe(void* bytes, size_t n) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    while (n--) *p++ = 0;
}

bool payloadseal::sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint8_t difference = 0;
    for (uint32_t i = 0; i < n; ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

PayloadSeal::~PayloadSeal() { wipe(m_keys, sizeof m_keys); }

bool PayloadSeal::deriveKeys(const uint8_t* password, uint32_t passwordLength,
                             const uint8_t salt[payloadseal::kSaltBytes], uint32_t iterations,
                             uint8_t check[payloadseal::kCheckBytes]) {
    uint8_t master[32], checkBlock[32];
    pbkdf2HmacSha256(password, passwordLength, salt, payloadseal::kSaltBytes, iterations, master,
                     32);
    expand(master, kCipherKeyLabel, m_keys);
    expand(master, kTagKeyLabel, m_keys + 32);
    expand(master, kCheckLabel, checkBlock);
    std::memcpy(check, checkBlock, payloadseal::kCheckBytes);
    wipe(master, sizeof master);
    wipe(checkBlock, sizeof checkBlock);
    return useKeys(m_keys, m_keys + 32);
}

bool PayloadSeal::copyKeysFrom(const PayloadSeal& other) {
    // A seal without keys gives none: its zeros are no key.
    if (!other.m_keyed) {
        wipe(m_keys, sizeof m_keys);
        m_keyed = false;
        return true;
    }
    std::memcpy(m_keys, other.m_keys, sizeof m_keys);
    return useKeys(m_keys, m_keys + 32);
}

bool PayloadSeal::useKeys(const uint8_t cipherKey[32], const uint8_t tagKey[32]) {
    hmacSha256Begin(m_tagKey);
    hmacSha256Key(tagKey, 32, m_tagKey);
    hmacSha256Data(nullptr, 0, m_tagKey);  // hashes the padded key blocks once
    m_aes.setKeyLength(256);
    m_aes.setModeCtr();
    m_keyed = m_aes.setKeyFromBytes(cipherKey, 32) && m_aes.prepare(Aes::kModeCtr, Aes::kEncrypt);
    return m_keyed;
}

void PayloadSeal::tagOf(const uint8_t nonce[payloadseal::kNonceBytes], const uint8_t* associated,
                        uint32_t associatedLength, const uint8_t* data, uint32_t n,
                        uint8_t tag[payloadseal::kTagBytes]) const {
    HmacSha256Context ctx = m_tagKey;
    hmacSha256Data(nonce, payloadseal::kNonceBytes, ctx);
    if (associatedLength) hmacSha256Data(associated, associatedLength, ctx);
    if (n) hmacSha256Data(data, n, ctx);
    hmacSha256End(tag, payloadseal::kTagBytes, ctx);
}

// Keystream block i (1, 2, ...) is AES(key, i as 8 bytes little-endian ||
// nonce): Aes::ctrCrypt from a counter block whose first 8 bytes are zero.
void PayloadSeal::crypt(const uint8_t nonce[payloadseal::kNonceBytes], uint8_t* data, uint32_t n) {
    uint8_t counter[16] = {};
    std::memcpy(counter + 8, nonce, payloadseal::kNonceBytes);
    uint8_t keystream[16];
    int position = 16;
    m_aes.ctrCrypt(data, n, counter, keystream, position);
    wipe(keystream, sizeof keystream);
}

void PayloadSeal::seal(const payloadseal::PieceId& id, const uint8_t* associated,
                       uint32_t associatedLength, uint8_t* data, uint32_t n,
                       uint8_t tag[payloadseal::kTagBytes]) {
    uint8_t nonce[payloadseal::kNonceBytes];
    payloadseal::pieceNonce(id, nonce);
    crypt(nonce, data, n);
    tagOf(nonce, associated, associatedLength, data, n, tag);
}

bool PayloadSeal::verify(const payloadseal::PieceId& id, const uint8_t* associated,
                         uint32_t associatedLength, const uint8_t* data, uint32_t n,
                         const uint8_t tag[payloadseal::kTagBytes]) const {
    if (!m_keyed) return false;
    uint8_t nonce[payloadseal::kNonceBytes], expected[payloadseal::kTagBytes];
    payloadseal::pieceNonce(id, nonce);
    tagOf(nonce, associated, associatedLength, data, n, expected);
    return payloadseal::sameBytes(expected, tag, payloadseal::kTagBytes);
}

bool PayloadSeal::open(const payloadseal::PieceId& id, const uint8_t* associated,
                       uint32_t associatedLength, uint8_t* data, uint32_t n,
                       const uint8_t tag[payloadseal::kTagBytes]) {
    if (!verify(id, associated, associatedLength, data, n, tag)) return false;
    uint8_t nonce[payloadseal::kNonceBytes];
    payloadseal::pieceNonce(id, nonce);
    crypt(nonce, data, n);
    return true;
}
