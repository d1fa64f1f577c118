#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/HmacSha256.h"

// The authenticated encryption of a self-extractor's payload
// (docs/payload-encryption.md). The password and the package's salt give,
// through PBKDF2-HMAC-SHA256, a master key; HKDF-Expand (RFC 5869) turns it
// into an AES-256 key, an HMAC-SHA256 key and a password check value. Each
// piece is encrypted with AES-256 in counter mode from a counter block of
// its own (its kind and position), and carries the first 16 bytes of
// HMAC-SHA256 over its identity, its associated data and its ciphertext.
namespace payloadseal {

constexpr uint32_t kSaltBytes = 16;
constexpr uint32_t kCheckBytes = 16;
constexpr uint32_t kTagBytes = 16;
constexpr uint32_t kNonceBytes = 8;

// What a piece is; part of its counter block and of its tag.
enum PieceKind : uint8_t { kEntryName = 1, kChunk = 2, kContentChecksums = 3 };

// Where a piece belongs: its kind, the entry record it belongs to (0-based,
// counting every record) and, for chunks, its place in the file (0-based,
// below 2^24). Two pieces of one payload never share an identity.
constexpr uint32_t kMaxChunkIndex = 0xFFFFFF;
struct PieceId {
    uint8_t kind = 0;
    uint32_t entry = 0;
    uint32_t chunk = 0;
};

// The 8 bytes that follow the block counter in the piece's counter blocks:
// kind, chunk (3 bytes), entry (4 bytes), little-endian.
void pieceNonce(const PieceId& id, uint8_t nonce[kNonceBytes]);

// Compares every byte whatever the first difference, so that the time taken
// tells nothing about where a forged tag or check value goes wrong.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n);

// Overwrites n bytes with zeros, stores the compiler may not drop: for
// keys and passwords that are done with.
void wipe(void* bytes, size_t n);

}  // namespace payloadseal

// The keys of one payload: derives them once, then seals and opens pieces.
// Sealing and opening touch no library object that needs a lock, so one
// PayloadSeal per thread may work at the same time as others.
class PayloadSeal {
public:
    PayloadSeal() = default;
    PayloadSeal(const PayloadSeal&) = delete;
    PayloadSeal& operator=(const PayloadSeal&) = delete;
    ~PayloadSeal();

    // Derives the keys from the password's bytes, the salt and the
    // iteration count; check receives the password check value. One guess
    // at a password costs this whole derivation. False when memory runs out.
    bool deriveKeys(const uint8_t* password, uint32_t passwordLength,
                    const uint8_t salt[payloadseal::kSaltBytes], uint32_t iterations,
                    uint8_t check[payloadseal::kCheckBytes]);
    // The same keys as another seal's, for a second thread (none while the
    // other has none).
    bool copyKeysFrom(const PayloadSeal& other);

    // Encrypts n bytes in place and writes the piece's tag.
    void seal(const payloadseal::PieceId& id, const uint8_t* associated, uint32_t associatedLength,
              uint8_t* data, uint32_t n, uint8_t tag[payloadseal::kTagBytes]);
    // Whether the tag is the piece's; decrypts nothing. False while no keys
    // have been derived or copied.
    bool verify(const payloadseal::PieceId& id, const uint8_t* associated,
                uint32_t associatedLength, const uint8_t* data, uint32_t n,
                const uint8_t tag[payloadseal::kTagBytes]) const;
    // Checks the tag first; only when it matches, decrypts the n bytes in
    // place and returns true. A mismatch leaves the data as it was.
    bool open(const payloadseal::PieceId& id, const uint8_t* associated, uint32_t associatedLength,
              uint8_t* data, uint32_t n, const uint8_t tag[payloadseal::kTagBytes]);

private:
    bool useKeys(const uint8_t cipherKey[32], const uint8_t tagKey[32]);
    void tagOf(const uint8_t nonce[payloadseal::kNonceBytes], const uint8_t* associated,
               uint32_t associatedLength, const uint8_t* data, uint32_t n,
               uint8_t tag[payloadseal::kTagBytes]) const;
    void crypt(const uint8_t nonce[payloadseal::kNonceBytes], uint8_t* data, uint32_t n);

    Aes m_aes;
    HmacSha256Context m_tagKey;  // keyed, its padded key blocks hashed
    uint8_t m_keys[64] = {};     // cipher key, tag key
    bool m_keyed = false;
};
