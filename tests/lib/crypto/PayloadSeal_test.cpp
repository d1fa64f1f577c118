/*
 * Checks PayloadSeal, which turns a password, a 16-byte salt and an iteration count into keys and
 * a 16-byte password check value via deriveKeys. seal then encrypts a piece in place and writes a
 * 16-byte tag; open checks the tag and restores the plain text in place. A PieceId's kind, entry
 * and chunk feed the piece's 8-byte nonce, so the same bytes sealed at another place give other
 * output. The OpenSSL test spells the scheme out: PBKDF2-HMAC-SHA-256 to a master key, per-label
 * HMAC expansion, an AES-256 counter keystream, and a tag cut from an HMAC over nonce, associated
 * data and ciphertext.
 */
#include "crypto/PayloadSeal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Hex.h"

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

using payloadseal::PieceId;

PieceId pieceId(uint8_t kind, uint32_t entry, uint32_t chunk) {
    PieceId id;
    id.kind = kind;
    id.entry = entry;
    id.chunk = chunk;
    return id;
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The vectors of docs/payload-encryption.md, computed with Python's hashlib,
// hmac and the cryptography package's AES.
struct Vectors {
    // The salt is the bytes 0..15 in order.
    Vectors() {
        const std::string password = "pass word";
        uint8_t salt[16];
        for (int i = 0; i < 16; ++i) salt[i] = static_cast<uint8_t>(i);
        seal.deriveKeys(reinterpret_cast<const uint8_t*>(password.data()),
                        static_cast<uint32_t>(password.size()), salt, 600000, check);
    }
    PayloadSeal seal;
    uint8_t check[16];
};

Vectors& vectors() {
    // Built on first use and shared by every test below, so the slow derivation runs once. Tests
    // seal and open with it but never re-key it.
    static Vectors v;  // one derivation of 600,000 iterations for all cases
    return v;
}

TEST(PayloadSeal, PasswordCheckValueOfThePublishedVector) {
    EXPECT_EQ(toHex(vectors().check, 16), "3cba956b1ebc2e7d5a47489050ecaeac");
}

TEST(PayloadSeal, PiecesOfThePublishedVectors) {
    struct Case {
        const char* what;
        PieceId id;
        std::vector<uint8_t> associated;
        std::string plain;
        const char* cipher;
        const char* tag;
    };
    const Case cases[] = {
        {"chunk",
         pieceId(payloadseal::kChunk, 2, 1),
         {0},
         "The quick brown fox jumps over the lazy dog",
         "1be8ca91449523b67a3bc303de9fcc8201a9ead0d973f52ad1f26dd1ae42cfdb45cf2f2566a51b29ef76c3",
         "7813c47b947570f2cd1ed2c686a9de60"},
        {"entry name", pieceId(payloadseal::kEntryName, 1, 0),
         fromHex("0200f0e4a0b0c2d50120000000"), "docs/readme.txt", "9921ed56cc874cc383a980611ec1ae",
         "88c27bb71c65882ecd7646ffcda78f1d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = bytesOf(c.plain);
        uint8_t tag[16];
        // Encrypts data in place, same length, and writes the 16-byte tag.
        vectors().seal.seal(c.id, c.associated.data(), static_cast<uint32_t>(c.associated.size()),
                            data.data(), static_cast<uint32_t>(data.size()), tag);
        EXPECT_EQ(toHex(data), c.cipher);
        EXPECT_EQ(toHex(tag, 16), c.tag);
        // With the same id and associated bytes, open must accept the tag and turn data back into
        // the plain text.
        ASSERT_TRUE(vectors().seal.open(c.id, c.associated.data(),
                                        static_cast<uint32_t>(c.associated.size()), data.data(),
                                        static_cast<uint32_t>(data.size()), tag));
        EXPECT_EQ(data, bytesOf(c.plain));
    }
}

// Whatever differs from what was sealed (a ciphertext or tag byte, the
// piece's kind or place, its associated data, its length) fails the check,
// and the data stays as it was.
TEST(PayloadSeal, OpenRefusesAnyChangeAndLeavesTheData) {
    PayloadSeal& seal = vectors().seal;
    const PieceId id = pieceId(payloadseal::kChunk, 7, 3);
    const std::vector<uint8_t> associated = {1};
    std::vector<uint8_t> sealed = bytesOf(std::string(100, 'x'));
    uint8_t tag[16];
    seal.seal(id, associated.data(), 1, sealed.data(), static_cast<uint32_t>(sealed.size()), tag);

    struct Change {
        const char* what;
        PieceId id;
        std::vector<uint8_t> associated;
        size_t flipData;  // a byte to flip, or npos
        int flipTag;      // a tag byte to flip, or -1
        uint32_t length;
    };
    // npos in flipData, like -1 in flipTag, means that field is left alone.
    const size_t none = std::string::npos;
    const Change changes[] = {
        {"first ciphertext byte", id, associated, 0, -1, 100},
        {"last ciphertext byte", id, associated, 99, -1, 100},
        {"tag byte", id, associated, none, 15, 100},
        {"kind", pieceId(payloadseal::kEntryName, 7, 3), associated, none, -1, 100},
        {"entry", pieceId(payloadseal::kChunk, 8, 3), associated, none, -1, 100},
        {"chunk", pieceId(payloadseal::kChunk, 7, 4), associated, none, -1, 100},
        {"stored flag", id, {0}, none, -1, 100},
        {"cut short", id, associated, none, -1, 99},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Each change starts from a fresh copy of the sealed bytes and tag, so only one thing
        // differs per case.
        std::vector<uint8_t> data = sealed;
        uint8_t changedTag[16];
        std::memcpy(changedTag, tag, 16);
        if (c.flipData != none) data[c.flipData] ^= 1;
        // 0x80 flips the top bit of the chosen tag byte.
        if (c.flipTag >= 0) changedTag[c.flipTag] ^= 0x80;
        const std::vector<uint8_t> before = data;
        // "cut short" passes 99 of the 100 sealed bytes, so the tag no longer matches.
        EXPECT_FALSE(seal.open(c.id, c.associated.data(),
                               static_cast<uint32_t>(c.associated.size()), data.data(), c.length,
                               changedTag));
        // A refused open leaves the buffer byte for byte as it was passed in.
        EXPECT_EQ(data, before);
    }
    std::vector<uint8_t> data = sealed;
    // After all the refusals, the untouched piece still opens, so failed calls did not disturb the
    // seal's keys.
    EXPECT_TRUE(seal.open(id, associated.data(), 1, data.data(), 100, tag));
    EXPECT_EQ(data, bytesOf(std::string(100, 'x')));
}

TEST(PayloadSeal, WithoutKeysNothingOpens) {
    PayloadSeal unkeyed;
    std::vector<uint8_t> data(40, 0x11);
    uint8_t tag[16] = {};
    // The tag pointer is data+24, the last 16 of the 40 bytes, right after the 24 data bytes.
    EXPECT_FALSE(unkeyed.open(pieceId(payloadseal::kChunk, 0, 0), nullptr, 0, data.data(), 24,
                              data.data() + 24));
    EXPECT_FALSE(
        unkeyed.verify(pieceId(payloadseal::kEntryName, 0, 0), nullptr, 0, data.data(), 40, tag));
    // Neither call on the unkeyed object wrote into the buffer.
    EXPECT_EQ(data, std::vector<uint8_t>(40, 0x11));
}

TEST(PayloadSeal, AnotherSaltGivesOtherKeys) {
    const std::string password = "pass word";
    // Only the first salt byte is 1; the other 15 are zero. 9 below is the length of "pass word".
    uint8_t salt[16] = {1};
    uint8_t check[16];
    PayloadSeal other;
    other.deriveKeys(reinterpret_cast<const uint8_t*>(password.data()), 9, salt, 1000, check);
    EXPECT_NE(toHex(check, 16), toHex(vectors().check, 16));
    PayloadSeal copy;
    // copyKeysFrom returns true for a keyed source, and the copy then seals to the same bytes and
    // tag as the source.
    ASSERT_TRUE(copy.copyKeysFrom(other));
    std::vector<uint8_t> a = bytesOf("same bytes"), b = a;
    uint8_t tagA[16], tagB[16];
    other.seal(pieceId(payloadseal::kChunk, 0, 0), nullptr, 0, a.data(), 10, tagA);
    copy.seal(pieceId(payloadseal::kChunk, 0, 0), nullptr, 0, b.data(), 10, tagB);
    EXPECT_EQ(a, b);
    EXPECT_EQ(toHex(tagA, 16), toHex(tagB, 16));
}

#ifndef _WIN32
// Keys, keystream and tags against OpenSSL's PBKDF2, HMAC and AES-256-ECB
// over the counter blocks, for pieces of every length around the block
// size and a large one.
TEST(PayloadSeal, AgreesWithOpenSsl) {
    const std::string password = "correct horse";
    uint8_t salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<uint8_t>(0xA0 + i);
    const uint32_t iterations = 2000;
    PayloadSeal seal;
    uint8_t check[16];
    ASSERT_TRUE(seal.deriveKeys(reinterpret_cast<const uint8_t*>(password.data()), 13, salt,
                                iterations, check));

    uint8_t master[32];
    ASSERT_EQ(
        PKCS5_PBKDF2_HMAC(password.data(), 13, salt, 16, iterations, EVP_sha256(), 32, master), 1);
    // One HMAC-SHA-256 over the label plus a 0x01 byte, keyed by the master key: the first output
    // block of HKDF-Expand.
    auto expand = [&](const std::string& label) {
        std::string info = label + '\x01';
        std::vector<uint8_t> out(32);
        unsigned n = 32;
        HMAC(EVP_sha256(), master, 32, reinterpret_cast<const uint8_t*>(info.data()), info.size(),
             out.data(), &n);
        return out;
    };
    const std::vector<uint8_t> cipherKey = expand("payload cipher key");
    const std::vector<uint8_t> tagKey = expand("payload tag key");
    // The check value is the first 16 bytes (32 hex digits) of the "payload password check"
    // expansion.
    EXPECT_EQ(toHex(check, 16), toHex(expand("payload password check")).substr(0, 32));

    std::vector<uint32_t> lengths;
    // 0..49 covers the empty piece, partial blocks and exact 16, 32 and 48. One more than 1 MiB
    // adds a large piece with a 5-byte tail.
    for (uint32_t n = 0; n <= 49; ++n) lengths.push_back(n);
    lengths.push_back(1048576 + 5);
    for (uint32_t n : lengths) {
        SCOPED_TRACE(n);
        // The chunk field is set to n, so each length is sealed under its own nonce.
        const PieceId id = pieceId(payloadseal::kChunk, 0x01020304, n);
        std::vector<uint8_t> data(n);
        for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        const std::vector<uint8_t> plain = data;
        const uint8_t associated = 0;
        uint8_t tag[16];
        seal.seal(id, &associated, 1, data.data(), n, tag);

        uint8_t nonce[8];
        payloadseal::pieceNonce(id, nonce);
        // Blocks round up: n = 17 needs 2 keystream blocks, and n = 0 needs none.
        const size_t blocks = (n + 15) / 16;
        std::vector<uint8_t> counters(blocks * 16 + 16), keystream(blocks * 16 + 32);
        for (size_t b = 0; b < blocks; ++b) {
            for (int k = 0; k < 8; ++k)
                counters[16 * b + k] = static_cast<uint8_t>((b + 1) >> (8 * k));
            std::memcpy(&counters[16 * b + 8], nonce, 8);
        }
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int got = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, cipherKey.data(), nullptr);
        // With padding off, ECB returns exactly blocks*16 bytes, one per counter byte.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, keystream.data(), &got, counters.data(),
                          static_cast<int>(blocks * 16));
        EVP_CIPHER_CTX_free(ctx);
        std::vector<uint8_t> expected(n);
        // Only the first n keystream bytes are used, so the last block's spare bytes are dropped.
        for (uint32_t i = 0; i < n; ++i) expected[i] = plain[i] ^ keystream[i];
        EXPECT_TRUE(data == expected);

        // The MAC runs over the nonce, then the associated byte, then the ciphertext. Its first 16
        // bytes must equal the tag.
        std::vector<uint8_t> message(nonce, nonce + 8);
        message.push_back(associated);
        message.insert(message.end(), expected.begin(), expected.end());
        uint8_t mac[32];
        unsigned macLength = 32;
        HMAC(EVP_sha256(), tagKey.data(), 32, message.data(), message.size(), mac, &macLength);
        EXPECT_EQ(toHex(tag, 16), toHex(mac, 16));
    }
}
#endif

}  // namespace
