/*
 * Checks the streaming HMAC-SHA-256 interface: hmacSha256Begin, then key bytes via hmacSha256Key,
 * then message bytes via hmacSha256Data, then hmacSha256End writing the first n bytes of the MAC.
 * Key and data may each arrive in several pieces. The tests cover RFC 4231 vectors and the
 * key-length rule. They check that key bytes are refused once data has started, and that a keyed
 * context copied by assignment serves many messages. Off Windows, random keys and messages are
 * compared with OpenSSL's HMAC.
 */
#include "crypto/HmacSha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Hex.h"

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

// n is the number of MAC bytes asked for and must not exceed 32, the size of out. Only those n
// bytes are hex-encoded.
std::string hmacHex(const std::vector<uint8_t>& key, const std::string& data, uint32_t n = 32) {
    HmacSha256Context ctx;
    hmacSha256Begin(ctx);
    hmacSha256Key(key.data(), static_cast<uint32_t>(key.size()), ctx);
    hmacSha256Data(data.data(), static_cast<uint32_t>(data.size()), ctx);
    uint8_t out[32];
    hmacSha256End(out, n, ctx);
    return toHex(out, n);
}

// RFC 4231 section 4 (test case 5 truncated to 128 bits, as there).
TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {{'J', 'e', 'f', 'e'},
         "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::vector<uint8_t>(20, 0x0c), "Test With Truncation",
         "a3b6167473100ee06e0c796c2955552b"},
        {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::vector<uint8_t>(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to "
         "be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        // The output length follows the expected hex: 64 digits ask for 32 bytes, and the
        // truncated case's 32 digits ask for 16.
        const uint32_t n = static_cast<uint32_t>(std::string(c.mac).size() / 2);
        EXPECT_EQ(hmacHex(c.key, c.data, n), c.mac) << c.data;
    }
}

// Keys of 64 bytes are used as they are, longer ones through their digest,
// however the key is handed over; key bytes after data are refused; a
// keyed context copied before the data serves many messages.
TEST(HmacSha256, KeyLengthsAndOrder) {
    // 65 bytes is one more than the 64-byte SHA-256 block. Bytes i*7+1 make the 65th byte differ
    // from the others.
    std::vector<uint8_t> key(65);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> key64(key.begin(), key.begin() + 64);
    uint8_t digest[32];
    Sha256::digest(key.data(), 65, digest);
    std::vector<uint8_t> hashedKey(digest, digest + 32);
    // A key longer than 64 bytes gives the same MAC as its SHA-256 digest used as the key.
    EXPECT_EQ(hmacHex(key, "msg"), hmacHex(hashedKey, "msg"));
    // Dropping the 65th byte changes the MAC, so the over-long key really is hashed whole rather
    // than cut to 64 bytes.
    EXPECT_NE(hmacHex(key64, "msg"), hmacHex(key, "msg"));

    HmacSha256Context ctx;
    hmacSha256Begin(ctx);
    // Each one-byte key piece returns 0. The 65 pieces still end in the digest rule, so the
    // decision is made on the total key length, not per call.
    for (uint8_t b : key) EXPECT_EQ(hmacSha256Key(&b, 1, ctx), 0);  // one byte at a time
    hmacSha256Data("m", 1, ctx);
    hmacSha256Data("sg", 2, ctx);
    // After data, a key call returns -1. The MAC at End still equals that of the 65-byte key over
    // "msg", so the refused call changed nothing.
    EXPECT_EQ(hmacSha256Key("x", 1, ctx), -1);
    uint8_t out[32];
    hmacSha256End(out, 32, ctx);
    EXPECT_EQ(toHex(out, 32), hmacHex(key, "msg"));

    // End without data is the MAC of the empty message.
    hmacSha256Begin(ctx);
    hmacSha256Key("key", 3, ctx);
    hmacSha256End(out, 32, ctx);
    EXPECT_EQ(toHex(out, 32), hmacHex({'k', 'e', 'y'}, ""));

    HmacSha256Context keyed;
    hmacSha256Begin(keyed);
    hmacSha256Key(key.data(), 65, keyed);
    // A null pointer with length 0 is accepted and adds no bytes. Every copy taken after it starts
    // from the same keyed state.
    hmacSha256Data(nullptr, 0, keyed);
    for (const char* message : {"first", "second message", ""}) {
        // Plain assignment gives each message its own context, and "keyed" stays untouched for the
        // next round.
        ctx = keyed;
        hmacSha256Data(message, static_cast<uint32_t>(std::string(message).size()), ctx);
        hmacSha256End(out, 32, ctx);
        EXPECT_EQ(toHex(out, 32), hmacHex(key, message)) << message;
    }
}

#ifndef _WIN32
// Random keys of every length from 0 to 200 bytes, messages around the
// block boundaries, handed over in two pieces split at random.
TEST(HmacSha256, AgreesWithOpenSsl) {
    std::mt19937 rng(4);
    for (size_t keyLength = 0; keyLength <= 200; ++keyLength) {
        std::vector<uint8_t> key(keyLength);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        // SHA-256 appends a 0x80 byte and an 8-byte length, so 55 bytes of a block still fit while
        // 56 spill into another. 119/120 probe the same edge one block later, and 63..65 and
        // 128/129 probe the block boundaries.
        for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 129u, 300u}) {
            std::vector<uint8_t> message(length);
            for (auto& b : message) b = static_cast<uint8_t>(rng());
            // split ranges over 0..length, so either piece may be empty.
            const size_t split = rng() % (length + 1);
            HmacSha256Context ctx;
            hmacSha256Begin(ctx);
            hmacSha256Key(key.data(), static_cast<uint32_t>(keyLength), ctx);
            hmacSha256Data(message.data(), static_cast<uint32_t>(split), ctx);
            hmacSha256Data(message.data() + split, static_cast<uint32_t>(length - split), ctx);
            uint8_t got[32], want[32];
            hmacSha256End(got, 32, ctx);
            unsigned wantLength = 0;
            const uint8_t none = 0;  // OpenSSL refuses a null key, even an empty one
            ASSERT_NE(HMAC(EVP_sha256(), keyLength ? key.data() : &none, int(keyLength),
                           message.data(), length, want, &wantLength),
                      nullptr);
            // ASSERT stops at the first mismatch, printing key length, message length and split.
            ASSERT_EQ(toHex(got, 32), toHex(want, wantLength))
                << keyLength << " " << length << " " << split;
        }
    }
}
#endif

}  // namespace
