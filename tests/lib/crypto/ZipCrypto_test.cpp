/*
 * Tests ZipCrypto, the traditional zip password cipher: key setup, byte encryption and decryption,
 * and the 12-byte header whose check byte is compared with either the CRC's top byte or the entry
 * time. The keys change with each byte processed, so the encrypting and decrypting sides must see
 * the same bytes in the same order, starting right after the header. Off Windows the cipher is
 * also checked on archives written by Info-ZIP zip and on archives that unzip and 7z read.
 */
#include "crypto/ZipCrypto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Hex.h"
#include "ZipFixture.h"
#include "ZlibPeer.h"
#include "crypto/ZipCRC.h"
#include "log/Logger.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace {

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Only the letters a to g, so deflate has something to compress.
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 7 + 'a');  // compressible text
    return v;
}

TEST(ZipCrypto, InitialKeysAndRoundTrip) {
    ZipCrypto p;
    // With an empty password, initKeys leaves the three keys at their fixed starting values.
    p.setPassword("");
    p.initKeys();
    EXPECT_EQ(p.key0(), 0x12345678u);
    EXPECT_EQ(p.key1(), 0x23456789u);
    EXPECT_EQ(p.key2(), 0x34567890u);

    std::vector<uint8_t> plain = randomBytes(1000, 1), data(plain);
    ZipCrypto enc, dec;
    enc.setPassword("pass word");
    dec.setPassword("pass word");
    enc.initKeys();
    dec.initKeys();
    enc.encryptBytes(data.data(), 1000);
    EXPECT_NE(data, plain);
    // Decrypting in pieces of 600 and 400 bytes matches one 1000-byte encryption, because the key
    // state carries over between calls.
    dec.decryptBytes(data.data(), 600);
    dec.decryptBytes(data.data() + 600, 400);
    EXPECT_EQ(data, plain);
}

TEST(ZipCrypto, HeaderCheckByteRules) {
    // Fixes rand()'s sequence so each run sees the same outcomes.
    std::srand(7);
    const uint32_t crc = 0xA1B2C3D4u;
    // Without a data descriptor the check byte is compared with the CRC's top byte, 0xA1. With
    // one, 0xA100 gives 0xA1 and passes, while 0xA200 gives 0xA2 and fails. A password that
    // differs only in case fails as well.
    struct Case {
        bool dataDescriptor;
        uint32_t dosTime;
        const char* password;
        bool passes;
    } cases[] = {
        {false, 0, "secret", true},
        {true, 0x0000A100u, "secret", true},  // bits 8-15 of the time equal the CRC's top byte
        {true, 0x0000A200u, "secret", false},
        {false, 0, "secreT", false},
    };
    for (const Case& c : cases) {
        ZipCrypto writer, reader;
        writer.setPassword("secret");
        reader.setPassword(c.password);
        uint8_t header[12];
        // The writer gets no initKeys call, yet after makeHeader its keys run in step with the
        // reader's, as the data check below shows.
        writer.makeHeader(crc, header, nullptr);
        reader.initKeys();
        Logger log;
        EXPECT_EQ(reader.checkHeader(header, c.dosTime, crc, c.dataDescriptor, &log), c.passes)
            << c.password;
        StringBuffer text;
        log.logAsText(text);
        // The log names ZipCryptoData exactly when the check fails.
        EXPECT_EQ(text.contains("ZipCryptoData"), !c.passes);
        if (c.passes) {
            // Both keys continue in step over the data.
            uint8_t data[5] = {1, 2, 3, 4, 5};
            writer.encryptBytes(data, 5);
            reader.decryptBytes(data, 5);
            // The last byte returning to 5 shows that both sides processed the same bytes.
            EXPECT_EQ(data[4], 5);
        }
    }
}

#ifndef _WIN32

// Entries Info-ZIP zip encrypts (stored and deflated; zip writes them with
// a data descriptor, so the header checks against the time) decrypt.
TEST(ZipCrypto, DecryptsEntriesFromInfoZip) {
    zipfixture::ScratchDir dir;
    std::vector<uint8_t> plain = randomBytes(70000, 3);
    zipfixture::writeFile(dir / "data.txt", plain);
    for (const char* level : {"-0", "-6"}) {
        std::string zipPath = dir / (std::string("t") + level + ".zip");
        ASSERT_EQ(zipfixture::run("cd '" + dir.path() + "' && zip -q " + level + " -P 'pw 1' '" +
                                  zipPath + "' data.txt"),
                  0);
        auto entries = zipfixture::readZip(zipPath);
        ASSERT_EQ(entries.size(), 1u);
        const auto& e = entries[0];
        ASSERT_TRUE(e.flags & 1);
        ZipCrypto p;
        p.setPassword("pw 1");
        p.initKeys();
        // Flag bit 3 marks a data descriptor, which makes the check use the time instead of the
        // CRC.
        ASSERT_TRUE(p.checkHeader(e.data.data(), e.dosTime, e.crc, (e.flags & 8) != 0, nullptr));
        // The body starts after the 12-byte header, which checkHeader has already run through the
        // keys.
        std::vector<uint8_t> body(e.data.begin() + 12, e.data.end());
        p.decryptBytes(body.data(), static_cast<uint32_t>(body.size()));
        std::vector<uint8_t> got = e.method == 0 ? body : zlibRawInflate(body, e.uncompressedSize);
        EXPECT_EQ(got, plain) << level;
        // The CRC of the result matches the entry's recorded CRC.
        EXPECT_EQ(crc32Buffer(got.data(), uint32_t(got.size())), e.crc);
    }
}

// Entries we encrypt are extracted by unzip and 7-Zip with the password.
TEST(ZipCrypto, EntriesWeEncryptAreReadByUnzipAnd7z) {
    zipfixture::ScratchDir dir;
    std::vector<uint8_t> plain = randomBytes(5000, 4);
    zipfixture::Entry e;
    e.name = "ours.txt";
    e.flags = 1;
    e.dosTime = 0x5A8C6000u;
    e.crc = crc32Buffer(plain.data(), uint32_t(plain.size()));
    e.uncompressedSize = uint32_t(plain.size());
    ZipCrypto p;
    p.setPassword("s3cret!");
    uint8_t header[12];
    // The keys carry on from the header into the data, so p encrypts the body straight after
    // makeHeader.
    p.makeHeader(e.crc, header, nullptr);
    e.data.assign(header, header + 12);
    e.data.insert(e.data.end(), plain.begin(), plain.end());
    // Encrypts in place the plain bytes appended after the header.
    p.encryptBytes(e.data.data() + 12, uint32_t(plain.size()));
    zipfixture::writeZip(dir / "ours.zip", {e});

    ASSERT_EQ(zipfixture::run("unzip -P 's3cret!' -p '" + (dir / "ours.zip") + "' > '" +
                              (dir / "unzip.out") + "'"),
              0);
    EXPECT_EQ(zipfixture::readFile(dir / "unzip.out"), plain);
    ASSERT_EQ(zipfixture::run("7z x -so '-ps3cret!' '" + (dir / "ours.zip") + "' > '" +
                              (dir / "7z.out") + "'"),
              0);
    EXPECT_EQ(zipfixture::readFile(dir / "7z.out"), plain);
    // A wrong password makes unzip exit non-zero.
    EXPECT_NE(zipfixture::run("unzip -P wrong -p '" + (dir / "ours.zip") + "'"), 0);
}
#endif

}  // namespace
