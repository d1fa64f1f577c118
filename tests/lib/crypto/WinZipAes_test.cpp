/*
 * Tests WinZipAes, which seals a buffer with a password at one of three strengths and opens it
 * again. A wrong password and damaged data are reported through two separate flags. Sealed output
 * is the data plus a fixed overhead for each strength, and the tests trace its layout: a salt, two
 * password-verifier bytes, the encrypted data, then an authentication code. Failures are checked
 * through the Logger text a call leaves behind. Off Windows the class is also checked against
 * archives that the 7z tool makes and reads, with the AES extra field parsed from the entry.
 */
#include "crypto/WinZipAes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BufferBytes.h"
#include "Hex.h"
#include "TextBytes.h"
#include "ZipFixture.h"
#include "ZlibPeer.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "log/Logger.h"
#include "text/StringBuffer.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace {

// Renders the log as text so a test can search it for an expected message.
std::string logText(Logger& log) {
    StringBuffer t;
    log.logAsText(t);
    return t.getString();
}

TEST(WinZipAes, RoundTripAndSizesForEachStrength) {
    // Sizes cover empty data, one byte, both sides of 16, both sides of 8096 and a long run, at
    // each strength from 1 to 3.
    for (int strength = 1; strength <= 3; ++strength) {
        for (size_t n : {0u, 1u, 15u, 16u, 8096u, 8097u, 30000u}) {
            std::vector<uint8_t> plain = textBytes(n, unsigned(n));
            WinZipAes wz;
            DataBuffer sealed, back;
            StringBuffer pw("correct horse");
            ASSERT_TRUE(
                wz.encryptMemory(plain.data(), uint32_t(n), pw, strength, sealed, nullptr, false));
            // Sealing adds exactly the strength's overhead for every length, zero included.
            EXPECT_EQ(sealed.getSize(), n + size_t(WinZipAes::overhead(strength)));
            // Both flags start true, so the test sees decryptMemory clear them on success.
            bool badPassword = true, badAuth = true;
            ASSERT_TRUE(wz.decryptMemory(sealed.getData(), sealed.getSize(), pw, strength, back,
                                         nullptr, false, badPassword, badAuth));
            EXPECT_FALSE(badPassword);
            EXPECT_FALSE(badAuth);
            EXPECT_EQ(bytesOf(back), plain) << strength << " " << n;
        }
    }
    // Strength 3 has a 16-byte salt, as the damage offset in the next test shows. With 2 verifier
    // bytes that leaves 28 - 16 - 2 = 10 bytes of authentication code. The same split gives salts
    // of 8 and 12 for strengths 1 and 2.
    EXPECT_EQ(WinZipAes::overhead(1), 20);
    EXPECT_EQ(WinZipAes::overhead(2), 24);
    EXPECT_EQ(WinZipAes::overhead(3), 28);
    // Key lengths map 192 to 2 and 256 to 3; 100, which is neither, gives 1.
    EXPECT_EQ(WinZipAes::strengthForKeyLength(192), 2);
    EXPECT_EQ(WinZipAes::strengthForKeyLength(256), 3);
    EXPECT_EQ(WinZipAes::strengthForKeyLength(100), 1);
}

// A wrong password is told by the verifier, damaged data by the
// authentication code.
TEST(WinZipAes, WrongPasswordAndDamageAreToldApart) {
    std::vector<uint8_t> plain = textBytes(1000, 5);
    WinZipAes wz;
    DataBuffer sealed, back;
    ASSERT_TRUE(
        wz.encryptMemory(plain.data(), 1000, StringBuffer("right"), 3, sealed, nullptr, false));
    // Offset 16 + 2 + 500 lands in the encrypted data, past strength 3's salt and verifier, and
    // the last byte lies in the authentication code. Neither flip touches the verifier, so only
    // badAuth is expected.
    struct Case {
        const char* password;
        int flipAt;
        bool badPassword, badAuth;
        const char* message;
    } cases[] = {
        {"wrong", -1, true, false, "Invalid password for WinZip AES decryption"},
        {"right", 16 + 2 + 500, false, true, "WinZip AES authentication code mismatch-2"},
        {"right", int(sealed.getSize()) - 1, false, true,
         "WinZip AES authentication code mismatch-2"},
    };
    for (const Case& c : cases) {
        // Each case starts from an undamaged copy and flips the lowest bit of one byte when flipAt
        // is set.
        std::vector<uint8_t> data = bytesOf(sealed);
        if (c.flipAt >= 0) data[c.flipAt] ^= 0x01;
        Logger log;
        // Flags start false, so a case that expects one set proves that decryptMemory set it.
        bool badPassword = false, badAuth = false;
        EXPECT_FALSE(wz.decryptMemory(data.data(), uint32_t(data.size()), StringBuffer(c.password),
                                      3, back, &log, false, badPassword, badAuth));
        EXPECT_EQ(badPassword, c.badPassword);
        EXPECT_EQ(badAuth, c.badAuth);
        EXPECT_NE(logText(log).find(c.message), std::string::npos) << logText(log);
    }
}

TEST(WinZipAes, EdgeSizesAndPasswordLength) {
    WinZipAes wz;
    DataBuffer sealed, back;
    bool badPassword, badAuth;
    // Exactly salt + 12 bytes: empty data.
    ASSERT_TRUE(wz.encryptMemory(nullptr, 0, StringBuffer("p"), 1, sealed, nullptr, false));
    ASSERT_EQ(sealed.getSize(), 20u);
    // Output that was filled beforehand ends up empty, which shows decryption replaces content
    // rather than appending.
    back.append("x", 1);
    EXPECT_TRUE(wz.decryptMemory(sealed.getData(), 20, StringBuffer("p"), 1, back, nullptr, false,
                                 badPassword, badAuth));
    EXPECT_EQ(back.getSize(), 0u);
    Logger log;
    // One byte short of the 20-byte minimum is refused.
    EXPECT_FALSE(wz.decryptMemory(sealed.getData(), 19, StringBuffer("p"), 1, back, &log, false,
                                  badPassword, badAuth));
    EXPECT_NE(logText(log).find("Not enough data for a WinZip AES entry (2)"), std::string::npos);
    // Zero input bytes, by contrast, are accepted.
    EXPECT_TRUE(wz.decryptMemory(sealed.getData(), 0, StringBuffer("p"), 1, back, nullptr, false,
                                 badPassword, badAuth));

    // 128 characters is the longest password accepted; 129 is refused.
    std::string max(128, 'k');
    EXPECT_TRUE(wz.encryptMemory(nullptr, 0, StringBuffer(max.c_str()), 3, sealed, nullptr, false));
    Logger tooLong;
    EXPECT_FALSE(wz.encryptMemory(nullptr, 0, StringBuffer((max + "k").c_str()), 3, sealed,
                                  &tooLong, false));
    EXPECT_NE(logText(tooLong).find("Password too long"), std::string::npos);
    Logger badMode;
    // Strength 4 lies outside 1 to 3.
    EXPECT_FALSE(wz.encryptMemory(nullptr, 0, StringBuffer("p"), 4, sealed, &badMode, false));
    EXPECT_NE(logText(badMode).find("Bad mode"), std::string::npos);
}

#ifndef _WIN32

// The WinZip AES extra field (0x9901): version, "AE", strength, method.
struct AesExtra {
    int strength = 0;
    int method = -1;
};
// Walks the records of an extra field, each a 4-byte head of id and data length followed by that
// many bytes. A 0x9901 record's data holds the version at +4, "AE" at +6, the strength at +8 and
// the method at +9.
AesExtra findAesExtra(const std::vector<uint8_t>& extra) {
    AesExtra r;
    for (size_t at = 0; at + 4 <= extra.size();) {
        uint32_t id = zipfixture::le(extra, at, 2), len = zipfixture::le(extra, at + 2, 2);
        // len >= 7 keeps the strength and method bytes inside this record's data.
        if (id == 0x9901 && len >= 7) {
            r.strength = extra[at + 8];
            r.method = int(zipfixture::le(extra, at + 9, 2));
        }
        // A later 0x9901 record overwrites an earlier one, and the loop stops once fewer than 4
        // bytes remain.
        at += 4 + len;
    }
    return r;
}

// Entries 7-Zip encrypts with each AES strength, stored and deflated.
TEST(WinZipAes, DecryptsEntriesFrom7z) {
    zipfixture::ScratchDir dir;
    std::vector<uint8_t> plain = textBytes(50000, 6);
    zipfixture::writeFile(dir / "data.txt", plain);
    for (int bits : {128, 192, 256}) {
        for (const char* level : {"-mx=0", "-mx=5"}) {
            std::string zipPath = dir / ("t" + std::to_string(bits) + level + ".zip");
            // -mx=0 stores the file and -mx=5 deflates it. The quoted password holds a space and a
            // '!' so the test sees them passed through intact.
            ASSERT_EQ(zipfixture::run("cd '" + dir.path() + "' && 7z a -tzip -mem=AES" +
                                      std::to_string(bits) + " " + level + " '-pa b!' '" + zipPath +
                                      "' data.txt"),
                      0);
            auto entries = zipfixture::readZip(zipPath);
            ASSERT_EQ(entries.size(), 1u);
            const auto& e = entries[0];
            // Method 99 marks an AES entry; the real method sits in the extra field.
            ASSERT_EQ(e.method, 99);
            AesExtra aes = findAesExtra(e.extra);
            ASSERT_EQ(aes.strength, WinZipAes::strengthForKeyLength(bits));
            WinZipAes wz;
            DataBuffer out;
            bool badPassword = true, badAuth = true;
            ASSERT_TRUE(wz.decryptMemory(e.data.data(), uint32_t(e.data.size()),
                                         StringBuffer("a b!"), aes.strength, out, nullptr, false,
                                         badPassword, badAuth))
                << bits << level;
            // Method 0 means stored; any other method is inflated as raw deflate to the recorded
            // size.
            std::vector<uint8_t> got =
                aes.method == 0 ? bytesOf(out) : zlibRawInflate(bytesOf(out), e.uncompressedSize);
            EXPECT_EQ(got, plain) << bits << level;

            std::vector<uint8_t> damaged(e.data);
            // Flipping the top bit of a middle byte damages the encrypted data but leaves the
            // verifier alone, so only badAuth may be set.
            damaged[damaged.size() / 2] ^= 0x80;
            EXPECT_FALSE(wz.decryptMemory(damaged.data(), uint32_t(damaged.size()),
                                          StringBuffer("a b!"), aes.strength, out, nullptr, false,
                                          badPassword, badAuth));
            EXPECT_TRUE(badAuth);
            EXPECT_FALSE(badPassword);
        }
    }
}

// Entries we encrypt (AE-1, stored, CRC checked) are extracted by 7-Zip.
TEST(WinZipAes, EntriesWeEncryptAreReadBy7z) {
    zipfixture::ScratchDir dir;
    std::vector<uint8_t> plain = textBytes(20000, 7);
    for (int strength = 1; strength <= 3; ++strength) {
        zipfixture::Entry e;
        e.name = "ours.txt";
        // Flag bit 0 marks the entry as encrypted.
        e.flags = 1;
        e.method = 99;
        e.dosTime = 0x5A8C6000u;
        e.crc = crc32Buffer(plain.data(), uint32_t(plain.size()));
        e.uncompressedSize = uint32_t(plain.size());
        // Extra record id 0x9901 with 7 data bytes: version 1 (AE-1), "AE", the strength and
        // method 0 (stored). AE-1 keeps the CRC set above, so 7z checks it after decrypting.
        e.extra = {0x01, 0x99, 7, 0, 1, 0, 'A', 'E', uint8_t(strength), 0, 0};
        WinZipAes wz;
        DataBuffer sealed;
        ASSERT_TRUE(wz.encryptMemory(plain.data(), uint32_t(plain.size()), StringBuffer("pass"),
                                     strength, sealed, nullptr, false));
        e.data = bytesOf(sealed);
        std::string zipPath = dir / ("ours" + std::to_string(strength) + ".zip");
        zipfixture::writeZip(zipPath, {e});
        ASSERT_EQ(zipfixture::run("7z x -so -ppass '" + zipPath + "' > '" + (dir / "out") + "'"), 0)
            << strength;
        EXPECT_EQ(zipfixture::readFile(dir / "out"), plain);
        // 7z t with a wrong password must exit non-zero.
        EXPECT_NE(zipfixture::run("7z t -pwrong '" + zipPath + "'"), 0);
    }
}
#endif

}  // namespace
