/*
 * Tests WinZipAesStream. The stream forms must write the layout the memory forms read, at sizes
 * placed around the slices the stream forms work in. A wrong password must stop after the salt and
 * verifier with nothing written. A flipped data bit must fail authentication, and a short input
 * must fail while reading the salt. Encrypting a file must read all of it. Errors are matched by
 * exact text in the Logger.
 */
#include "streams/WinZipAesStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BufferBytes.h"
#include "LogSearch.h"
#include "TextBytes.h"
#include "base/DataBuffer.h"
#include "log/Logger.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"
#include "text/StringBuffer.h"

namespace {

// True when the logger holds an error exactly equal to text.
bool hasError(const Logger& log, const std::string& text) {
    for (const std::string& e : logsearch::errors(log))
        if (e == text) return true;
    return false;
}

// The stream forms write the same layout as the memory forms, whatever the
// size relative to the slices they work in.
TEST(WinZipAesStream, RoundTripAcrossSliceBoundaries) {
    // The sizes are empty, one byte, several just around 8,096, and one spanning several slices,
    // so slice edges fall at different points in the data.
    for (size_t n : {0u, 1u, 8095u, 8096u, 8106u, 8116u, 8126u, 20000u}) {
        std::vector<uint8_t> plain = textBytes(n, unsigned(n) + 1);
        MemoryDataSource source(plain.data(), uint32_t(n));
        DataBuffer sealed, back, viaMemory;
        OutputDataBuffer sealedOut(&sealed), backOut(&back);
        WinZipAesStream wz;
        uint64_t count = 0;
        // Uses mode 2. count returns the plain bytes read, and the sealed form must be n + 24
        // bytes, so the overhead does not depend on n.
        ASSERT_TRUE(
            wz.encryptStream(&source, StringBuffer("pw"), 2, &sealedOut, nullptr, false, count));
        EXPECT_EQ(count, n);
        EXPECT_EQ(sealed.getSize(), n + 24);
        bool badPassword = true, badAuth = true;
        // The memory decryptor opens the stream encryptor's output, and then the stream decryptor
        // opens the same bytes. Each must give back the plain text.
        ASSERT_TRUE(wz.decryptMemory(sealed.getData(), sealed.getSize(), StringBuffer("pw"), 2,
                                     viaMemory, nullptr, false, badPassword, badAuth));
        EXPECT_EQ(bytesOf(viaMemory), plain);
        MemoryDataSource sealedSource(sealed.getData(), sealed.getSize());
        ASSERT_TRUE(wz.decryptStream(&sealedSource, StringBuffer("pw"), 2, &backOut, nullptr, false,
                                     badPassword, badAuth))
            << n;
        EXPECT_EQ(bytesOf(back), plain) << n;
    }
}

TEST(WinZipAesStream, WrongPasswordStopsBeforeTheDataAndDamageIsTold) {
    std::vector<uint8_t> plain = textBytes(30000, 3);
    WinZipAesStream wz;
    DataBuffer sealed, out;
    ASSERT_TRUE(wz.encryptMemory(plain.data(), uint32_t(plain.size()), StringBuffer("right"), 1,
                                 sealed, nullptr, false));
    OutputDataBuffer output(&out);
    MemoryDataSource source(sealed.getData(), sealed.getSize());
    bool badPassword = false, badAuth = false;
    Logger log;
    EXPECT_FALSE(wz.decryptStream(&source, StringBuffer("wrong"), 1, &output, &log, false,
                                  badPassword, badAuth));
    EXPECT_TRUE(badPassword);
    // Only the 10 bytes of salt and password verifier are read before the mismatch, and nothing is
    // written.
    EXPECT_EQ(source.currentPosition(), 8 + 2);  // salt and verifier only
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(hasError(log, "Invalid password for WinZip AES decryption;"));

    // Flipping one bit at offset 20000, well past the salt and verifier, lets the password check
    // pass, so the failure comes from authentication.
    sealed.getData()[20000] ^= 0x10;
    MemoryDataSource damaged(sealed.getData(), sealed.getSize());
    Logger log2;
    EXPECT_FALSE(wz.decryptStream(&damaged, StringBuffer("right"), 1, &output, &log2, false,
                                  badPassword, badAuth));
    EXPECT_TRUE(badAuth);
    EXPECT_FALSE(badPassword);
    EXPECT_TRUE(hasError(log2, "WinZip AES authentication code mismatch-1"));

    // Five bytes are fewer than the 8-byte salt of mode 1, so reading the salt fails.
    MemoryDataSource shortSource(sealed.getData(), 5);
    Logger log3;
    EXPECT_FALSE(wz.decryptStream(&shortSource, StringBuffer("right"), 1, &output, &log3, false,
                                  badPassword, badAuth));
    EXPECT_TRUE(hasError(log3, "Failed to read salt value for AES decryption"));
}

TEST(WinZipAesStream, EncryptFileReadsTheWholeFile) {
    std::vector<uint8_t> plain = textBytes(70000, 4);
    const char* path = "winzipaes_encrypt_file.tmp";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(plain.data()), std::streamsize(plain.size()));
    }
    WinZipAesStream wz;
    DataBuffer sealed, back;
    OutputDataBuffer output(&sealed);
    uint64_t count = 0;
    ASSERT_TRUE(
        wz.encryptFile(path, StringBuffer("f"), 3, &output, nullptr, nullptr, false, count));
    std::remove(path);
    // count equals the file's 70000 bytes, so the whole file was read and sealed.
    EXPECT_EQ(count, plain.size());
    bool badPassword, badAuth;
    ASSERT_TRUE(wz.decryptMemory(sealed.getData(), sealed.getSize(), StringBuffer("f"), 3, back,
                                 nullptr, false, badPassword, badAuth));
    EXPECT_EQ(bytesOf(back), plain);
    // encryptFile returns false when the path does not exist.
    EXPECT_FALSE(wz.encryptFile("no/such/file.bin", StringBuffer("f"), 3, &output, nullptr, nullptr,
                                false, count));
}

}  // namespace
