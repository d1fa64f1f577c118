/*
 * Checks SHA-256 through the Sha256 class and through each block kernel, against published
 * digests, fixed digests at padding boundaries and, off Windows, OpenSSL. kernelHex pads a message
 * by hand and runs one kernel from the initial state, so kernels are checked without the class's
 * buffering. Other tests feed the class in uneven pieces and in every two-way split, and require
 * reset to discard a message begun or finished earlier.
 */
#include "crypto/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Hex.h"
#include "base/CpuFeatures.h"
#include "crypto/Sha256Kernels.h"

#ifndef _WIN32
#include <openssl/sha.h>
#endif

namespace {

// Uses the one-call static digest rather than an object.
std::string sha256Hex(const void* p, size_t n) {
    uint8_t d[32];
    Sha256::digest(p, static_cast<uint32_t>(n), d);
    return toHex(d, 32);
}

// On x86 the SHA-NI kernel is added only when the CPU reports sha and ssse3.
std::vector<sha256kernels::Compress> allCompress() {
    std::vector<sha256kernels::Compress> k{sha256kernels::compressPortable};
#if defined(__i386__) || defined(__x86_64__)
    if (cpuFeatures().sha && cpuFeatures().ssse3) k.push_back(sha256kernels::compressShaNi);
#endif
    return k;
}

// The digest by one kernel alone, the message padded here as FIPS 180-4
// section 5.1.1 lays it out.
std::string kernelHex(sha256kernels::Compress compress, const std::string& message) {
    // Worked example: "abc" gets 0x80 at offset 3, zeros up to offset 56, then the bit count 24 as
    // 8 big-endian bytes, 64 bytes in all; a 56-byte message needs a second block, 128 bytes.
    std::vector<uint8_t> padded(message.begin(), message.end());
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const uint64_t bits = uint64_t(message.size()) * 8;
    for (int i = 7; i >= 0; --i) padded.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    uint32_t state[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                         0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
    // All padded blocks go to the kernel in one call.
    compress(state, padded.data(), padded.size() / 64);
    uint8_t d[32];
    // Each state word is written most significant byte first.
    for (int i = 0; i < 32; ++i) d[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return toHex(d, 32);
}

// FIPS 180-4's examples (the NIST example values), through the class and
// through every kernel.
TEST(Sha256, PublishedDigests) {
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
         "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Each message is checked through the class and through every kernel.
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.text.data(), c.text.size()), c.digest) << c.text.size();
        for (sha256kernels::Compress compress : allCompress())
            EXPECT_EQ(kernelHex(compress, c.text), c.digest) << c.text.size();
    }

    // The million a's fed in uneven pieces.
    Sha256 h;
    std::string a(1000, 'a');
    std::mt19937 rng(1);
    // Pieces of 0 to 199 bytes, capped so that exactly a million bytes go in.
    for (size_t done = 0; done < 1000000;) {
        size_t n = std::min<size_t>(rng() % 200, 1000000 - done);
        h.update(a.data(), static_cast<uint32_t>(n));
        done += n;
    }
    // A null pointer with a nonzero length must add nothing to the digest.
    h.update(nullptr, 5);
    uint8_t d[32];
    h.final(d);
    EXPECT_EQ(toHex(d, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths around the places where the padding needs a second block, and
// every way of handing each message over in two pieces. The digests are
// OpenSSL's, so that the Windows builds check them too.
TEST(Sha256, BlockBoundaries) {
    struct Case {
        size_t length;
        const char* digest;
    } cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
        {55, "16ed9c4697ca11d5f6fb25ea7900252dd4cb97215d7f6d0b2bb3e2a86ac0ec72"},
        {56, "939ada93b2fe1e9c596d767bb408567c83e253667f0b25e5be8e16f35f2cbac9"},
        {57, "ab84281f3b181e6cfc7cf870c7f3e7912be6fd1ac49c7dd6b21f6c25bb9a5eaa"},
        {63, "6073f83b09ae82016cdbe24c18996c48f0eaa08ca675d0f6b90b807fc29e0149"},
        {64, "b337ba9b0c69c391364e985fdcb23a889887e59800832c92fbfa22b8a3c40304"},
        {65, "9d6a3fb113b586b4ab97bc11c993a27bd9b7bbcb756e0646083dc47a679600e6"},
        {119, "9773fbac8194c3d789af101b49b6a26073076895ef6e0f658432849dd477a43f"},
        {120, "070a538f085dd94821d4dc197c5c8b791051891d4fa2a1bf25d3c275236676f7"},
        {121, "05a3caed94d5ee13402c4422abc9fa3ab0dbda743a8480a12cafefe5e5da992c"},
        {127, "5072b7a9a4cda7f6d80f1eff09b8b9653201dba22319daf32c6c05339d57f483"},
        {128, "485a94e53eba9717a5d8b7b4489cad92a752f1c5722e7dfd29dd164b7c438d11"},
        {129, "72b63785704123441e7405a2620b859d1f107604ef5882e2674e82cc40d173a6"},
        {1000, "533b698850849b7908b20a22658f639c0b2a476f1791f85f50188287c31a9aba"},
    };
    for (const Case& c : cases) {
        std::string message(c.length, '\0');
        // A fixed byte pattern, i * 131 + 7 cut to 8 bits, so the digests in the table can be
        // reproduced.
        for (size_t i = 0; i < c.length; ++i) message[i] = static_cast<char>(i * 131 + 7);
        EXPECT_EQ(sha256Hex(message.data(), message.size()), c.digest) << c.length;
        for (sha256kernels::Compress compress : allCompress())
            EXPECT_EQ(kernelHex(compress, message), c.digest) << c.length;
        // Splits run from 0 to the full length, so the first or the second piece is sometimes
        // empty.
        for (size_t split = 0; split <= c.length; ++split) {
            Sha256 h;
            h.update(message.data(), static_cast<uint32_t>(split));
            h.update(message.data() + split, static_cast<uint32_t>(c.length - split));
            uint8_t d[32];
            h.final(d);
            ASSERT_EQ(toHex(d, 32), c.digest) << c.length << " split at " << split;
        }
    }
}

// After final, reset starts a new message; nothing of the old one remains.
TEST(Sha256, ResetStartsOver) {
    Sha256 h;
    std::string first(100, 'x');
    h.update(first.data(), 100);
    uint8_t d[32];
    h.final(d);
    EXPECT_EQ(toHex(d, 32), sha256Hex(first.data(), first.size()));
    h.reset();
    h.update("ab", 2);
    // The "ab" started after the first reset is dropped; only "abc" may reach the digest.
    h.reset();
    h.update("abc", 3);
    h.final(d);
    EXPECT_EQ(toHex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every kernel continues from any state over any number of blocks as the
// portable one does.
TEST(Sha256, KernelsAgreeFromAnyState) {
    std::vector<uint8_t> data(64 * 100);
    std::mt19937 rng(2);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t blocks : {1u, 2u, 7u, 100u}) {
        uint32_t start[8];
        // A random start state, so kernels must agree from any chaining value.
        for (uint32_t& w : start) w = static_cast<uint32_t>(rng());
        uint32_t want[8];
        std::memcpy(want, start, sizeof want);
        // The portable kernel's result is the reference for every kernel, the portable one
        // included.
        sha256kernels::compressPortable(want, data.data(), blocks);
        for (sha256kernels::Compress compress : allCompress()) {
            uint32_t got[8];
            std::memcpy(got, start, sizeof got);
            compress(got, data.data(), blocks);
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << blocks;
        }
    }
}

#ifndef _WIN32
TEST(Sha256, AgreesWithOpenSsl) {
    std::vector<uint8_t> data(20000);
    std::mt19937 rng(3);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // An offset of 3 gives input not aligned to the buffer; lengths 0 to 299 cover several padding
    // boundaries.
    for (size_t n = 0; n < 300; ++n) {
        uint8_t want[32];
        SHA256(data.data() + 3, n, want);
        ASSERT_EQ(sha256Hex(data.data() + 3, n), toHex(want, 32)) << n;
    }
    uint8_t want[32];
    // The whole 20000 bytes are hashed in one call and compared with OpenSSL's digest.
    SHA256(data.data(), data.size(), want);
    EXPECT_EQ(sha256Hex(data.data(), data.size()), toHex(want, 32));
}
#endif

}  // namespace
