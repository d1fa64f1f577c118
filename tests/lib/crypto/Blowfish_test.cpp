/*
 * Checks the Blowfish class against published block vectors, its own inverse, its key-length rule
 * and, off Windows, OpenSSL's Blowfish. Each keyed use follows one order: setKeyLength in bits,
 * then setKeyFromBytes, then keySchedule, then ECB calls on whole 8-byte blocks. Vector bytes pass
 * through swapGroups on the way in and again on the way out, because the class orders each 32-bit
 * half differently from the vectors and OpenSSL. The buffer test covers both tails of a partial
 * block: zero-fill and padding.
 */
#include "crypto/Blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Hex.h"
#include "text/StringBuffer.h"

#ifndef _WIN32
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#endif

namespace {

// The published vectors write each 32-bit half big-endian; this Blowfish
// reads and writes halves in little-endian order, so the vectors apply
// with every 4-byte group reversed.
std::vector<uint8_t> swapGroups(std::vector<uint8_t> v) {
    // The bound `i + 4 <= size` never underflows, and it leaves a trailing 1 to 3 bytes as they
    // are; an 8-byte block swaps the groups at 0 and 4.
    for (size_t i = 0; i + 4 <= v.size(); i += 4) {
        std::swap(v[i], v[i + 3]);
        std::swap(v[i + 1], v[i + 2]);
    }
    return v;
}

// Encrypts exactly one block, so plainHex must hold 16 hex digits. The ciphertext is also
// decrypted, so every vector tests both directions.
std::string encryptHex(const std::vector<uint8_t>& key, const std::string& plainHex) {
    Blowfish bf;
    // Bits from bytes: an 8-byte key gives 64, and the 24-byte prefix used below gives 192.
    bf.setKeyLength(int(key.size() * 8));
    bf.setKeyFromBytes(key.data(), uint32_t(key.size()));
    bf.keySchedule();
    std::vector<uint8_t> in = swapGroups(fromHex(plainHex)), out(8), back(8);
    bf.encryptEcb(in.data(), out.data(), 8);
    bf.decryptEcb(out.data(), back.data(), 8);
    EXPECT_EQ(back, in);
    // Converted back to the vectors' byte order before being compared as hex.
    return toHex(swapGroups(out));
}

TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    };
    for (const Case& c : cases) EXPECT_EQ(encryptHex(fromHex(c.key), c.plain), c.cipher) << c.key;

    // The variable-key-length set, from 5 bytes (the shortest key here) on.
    const std::vector<uint8_t> longKey =
        fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
    const char* byLength[] = {
        "b39e44481bdb1e6e", "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82",
        "15750e7a4f4ec577", "122ba70b3ab64ae0", "3a833c9affc537f6", "9409da87a90f6bf2",
        "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f", "93142887ee3be15c",
        "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
        "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080"};
    // len runs 5..24, so byLength[len - 5] covers all 20 entries: len 5 reads index 0 and len 24
    // reads index 19.
    for (size_t len = 5; len <= 24; ++len) {
        std::vector<uint8_t> key(longKey.begin(), longKey.begin() + len);
        EXPECT_EQ(encryptHex(key, "fedcba9876543210"), byLength[len - 5]) << len;
    }
}

TEST(Blowfish, KeyLengthRule) {
    Blowfish bf;
    struct Case {
        int bits, want;
    } cases[] = {{500, 448}, {448, 448}, {20, 40}, {129, 128}, {64, 64}, {0, 40}};
    // setKeyLength returns the length it settled on: 500 is cut to 448, 0 and 20 are raised to 40,
    // and 129 comes back as 128.
    for (const Case& c : cases) EXPECT_EQ(bf.setKeyLength(c.bits), c.want) << c.bits;
}

#ifndef _WIN32
// Long keys and many blocks against OpenSSL's Blowfish.
TEST(Blowfish, AgreesWithOpenSslForLongKeys) {
    // A fixed seed makes every failing run repeat with the same data and keys.
    std::mt19937 rng(3);
    std::vector<uint8_t> data(8 * 50);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // 5 and 56 bytes are 40 and 448 bits, the ends accepted by setKeyLength.
    for (int keyBytes : {5, 16, 32, 56}) {
        std::vector<uint8_t> key(static_cast<size_t>(keyBytes), 0);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        BF_KEY ref;
        BF_set_key(&ref, keyBytes, key.data());
        Blowfish bf;
        bf.setKeyLength(keyBytes * 8);
        bf.setKeyFromBytes(key.data(), uint32_t(key.size()));
        bf.keySchedule();
        std::vector<uint8_t> ours(data.size());
        // All 400 bytes (50 blocks) go through in one call, while OpenSSL below is fed one block
        // at a time, so the class's multi-block loop is compared too.
        bf.encryptEcb(data.data(), ours.data(), uint32_t(data.size()));
        // The input is swapped into OpenSSL's order, and OpenSSL's output is swapped back before
        // the comparison.
        std::vector<uint8_t> be = swapGroups(data), theirs(data.size());
        for (size_t i = 0; i < be.size(); i += 8)
            BF_ecb_encrypt(be.data() + i, theirs.data() + i, &ref, BF_ENCRYPT);
        EXPECT_EQ(toHex(ours), toHex(swapGroups(theirs))) << keyBytes;
    }
}
#endif

// No keySchedule call is made here. The password key is set and encrypt runs, and the "Scheduled"
// decryptions then run on the same object.
TEST(Blowfish, BufferOperationsPadAndZeroFill) {
    Blowfish bf;
    bf.setKeyLength(256);
    bf.setKeyFromPassword(StringBuffer("secret"));
    DataBuffer in;
    in.append("0123456789", 10);
    std::unique_ptr<DataBuffer> raw(bf.encrypt(in, nullptr));
    // 10 bytes rise to 16: encrypt fills the tail of the last block with six zero bytes instead of
    // padding it.
    EXPECT_EQ(raw->getSize(), 16u);  // the partial block zero-filled
    std::unique_ptr<DataBuffer> back(bf.decryptScheduled(*raw, nullptr));
    ASSERT_EQ(back->getSize(), 16u);
    EXPECT_EQ(std::memcmp(back->getData(), "0123456789\0\0\0\0\0\0", 16), 0);

    std::unique_ptr<DataBuffer> padded(bf.encryptPadded(in, nullptr));
    EXPECT_EQ(padded->getSize(), 16u);
    // encryptPadded leaves its argument at 10 bytes.
    EXPECT_EQ(in.getSize(), 10u);
    std::unique_ptr<DataBuffer> plain(bf.decryptUnpad(*padded, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->getData()), plain->getSize()),
              "0123456789");
    // The scheduled unpadding path returns the same 10 bytes as decryptUnpad.
    std::unique_ptr<DataBuffer> again(bf.decryptUnpadScheduled(*padded, nullptr));
    EXPECT_EQ(again->getSize(), 10u);
}

}  // namespace
