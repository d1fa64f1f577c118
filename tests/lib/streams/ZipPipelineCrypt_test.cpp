// The encrypted roads of the zip pipeline: compress then encrypt, decrypt
// then inflate, for traditional zip encryption and WinZip AES, checked
// against Info-ZIP unzip and 7-Zip (native flavour) and against each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BufferBytes.h"
#include "ZipFixture.h"
#include "base/DataBuffer.h"
#include "crypto/PasswordEncryption.h"
#include "crypto/ZipCRC.h"
#include "log/Logger.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"
#include "streams/ZipPipeline.h"
#include "text/StringBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Draws n bytes from a ten-character alphabet of letters, space and newline with a Mersenne
// Twister seeded by seed, so the same (n, seed) always gives the same text and the text compresses
// well; for n = 0 the vector is empty.
Bytes textBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>("abcdefgh \n"[rng() % 10]);
    return v;
}

// Renders every logged entry as one string so tests can search it with find and print it when an
// assertion fails.
std::string logText(Logger& log) {
    StringBuffer t;
    log.logAsText(t);
    return t.getString();
}

// Result of one encrypting run: the destination bytes, the CRC the pipeline reported for the plain
// input, and the run's return value.
struct Encrypted {
    Bytes data;
    uint32_t crc = 0;
    bool ok = false;
};

// Runs the pipeline from plain bytes to an encrypted destination.
// kind: 0 traditional, 4 WinZip AES.
Encrypted encrypt(const Bytes& plain, uint32_t kind, uint32_t bits, bool compress,
                  const char* password) {
    ZipPipeline p;
    DataBuffer target;
    OutputDataBuffer out(&target);
    p.setOutput(&out);
    p.setSourceBytes(plain.data(), uint32_t(plain.size()));
    p.setDestCompressed(compress);
    p.setPassword(password);
    // Any kind other than 4 takes the traditional branch, and bits is used only for AES, so for
    // kind 0 no key length is set.
    if (kind == 4) {
        p.setEncryptionKind(4);
        p.setKeyLength(bits);
    } else {
        p.setTraditionalEncryption(true);
    }
    Encrypted e;
    // The CRC comes back through the reference argument; with a null logger a failure leaves no
    // text, so callers can only check ok.
    e.ok = p.zipStreamingPipeline(e.crc, nullptr, 1, false);
    // The destination is copied even when the run fails, so a caller sees whatever partial output
    // was written.
    e.data = bytesOf(target);
    return e;
}

// Carries the log text as well, so a failing assertion can print why decryption stopped.
struct Decrypted {
    Bytes data;
    uint32_t crc = 0;
    bool ok = false;
    std::string log;
};

// Sets up the reverse run, from encrypted and possibly deflated bytes to plain bytes. The
// traditional branch needs the CRC, DOS time and data-descriptor flag for its password check, and
// the AES branch ignores them. viaDataSource chooses between a MemoryDataSource over the same
// bytes and a direct byte source, so both input roads are exercised.
Decrypted decrypt(const Bytes& stored, bool aes, uint32_t bits, bool compressed,
                  const char* password, uint32_t crc, uint32_t dosTime, bool dataDescriptor,
                  bool viaDataSource) {
    ZipPipeline p;
    DataBuffer target;
    OutputDataBuffer out(&target);
    p.setOutput(&out);
    // The source object is built in either case but attached only when viaDataSource is true; it
    // stays alive until after the run.
    MemoryDataSource source(stored.data(), uint32_t(stored.size()));
    if (viaDataSource)
        p.setDataSource(&source);
    else
        p.setSourceBytes(stored.data(), uint32_t(stored.size()));
    p.setSourceCompressed(compressed);
    p.setSourcePassword(password);
    // The 4 here is the same kind number that encrypt passes to setEncryptionKind for WinZip AES.
    if (aes)
        p.setSourceAes(true, 4, bits);
    else {
        p.setSourcePasswordProtected(true);
        // Tests that build the entry themselves pass DOS time 0 and no data descriptor; archives
        // made by zip pass their real header values.
        p.setPasswordCheck(crc, dosTime, dataDescriptor);
    }
    Logger log;
    Decrypted d;
    // Unlike encrypt, a real Logger is passed so failure messages can be checked and printed.
    d.ok = p.zipStreamingPipeline(d.crc, &log, 2, false);
    d.data = bytesOf(target);
    d.log = logText(log);
    return d;
}

// Both directions of both kinds through the pipeline alone.
TEST(ZipPipelineCrypt, RoundTripsThroughBothKindsAndForms) {
    // The sizes cover empty input, a single byte, and inputs spanning many buffers; each size is
    // also its own seed, so the four texts differ.
    for (size_t n : {0u, 1u, 5000u, 200000u}) {
        Bytes plain = textBytes(n, unsigned(n));
        const uint32_t crc = crc32Buffer(plain.data(), uint32_t(plain.size()));
        for (bool compress : {false, true}) {
            Encrypted t = encrypt(plain, 0, 0, compress, "pw");
            ASSERT_TRUE(t.ok);
            EXPECT_EQ(t.crc, crc);
            // Even for n = 0 the traditional scheme writes its 12-byte encryption header, so at
            // least 12 bytes must appear.
            ASSERT_GE(t.data.size(), 12u);
            for (bool viaSource : {false, true}) {
                Decrypted d = decrypt(t.data, false, 0, compress, "pw", crc, 0, false, viaSource);
                ASSERT_TRUE(d.ok) << d.log;
                EXPECT_EQ(d.data, plain) << n << compress;
            }
            for (uint32_t bits : {128u, 192u, 256u}) {
                Encrypted a = encrypt(plain, 4, bits, compress, "pw");
                ASSERT_TRUE(a.ok);
                EXPECT_EQ(a.crc, crc);
                // AES needs no CRC for its password check, so 0 is passed; only the 192-bit case
                // reads through a data source, so both input roads still see AES data.
                Decrypted d = decrypt(a.data, true, bits, compress, "pw", 0, 0, false, bits == 192);
                ASSERT_TRUE(d.ok) << d.log;
                EXPECT_EQ(d.data, plain);
            }
        }
    }
}

TEST(ZipPipelineCrypt, WrongPasswordsAndDamageFailWithTheirTexts) {
    Bytes plain = textBytes(3000, 1);
    const uint32_t crc = crc32Buffer(plain.data(), uint32_t(plain.size()));
    std::srand(5);
    Encrypted t = encrypt(plain, 0, 0, true, "right");
    // With the traditional scheme a wrong password must produce both the check's message and the
    // outer decode failure.
    Decrypted bad = decrypt(t.data, false, 0, true, "wrong", crc, 0, false, false);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.log.find("Password incorrect for password-protected Zip"), std::string::npos)
        << bad.log;
    EXPECT_NE(bad.log.find("Password decode failed (Zip 2.0 legacy encryption)."),
              std::string::npos);

    Encrypted a = encrypt(plain, 4, 256, true, "right");
    Decrypted wrong = decrypt(a.data, true, 256, true, "wrong", 0, 0, false, false);
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.log.find("Invalid password"), std::string::npos) << wrong.log;
    EXPECT_NE(wrong.log.find("AES decryption failed."), std::string::npos);
    Bytes damaged = a.data;
    // Flips one bit of the middle byte, well away from the header and the trailing authentication
    // code, so the password check still passes and only the authentication check can catch the
    // change.
    damaged[damaged.size() / 2] ^= 4;
    Decrypted hurt = decrypt(damaged, true, 256, true, "right", 0, 0, false, false);
    EXPECT_FALSE(hurt.ok);
    EXPECT_NE(hurt.log.find("Invalid auth code"), std::string::npos) << hurt.log;
}

// Raw deflate of the bytes through the unencrypted road.
Bytes deflated(const Bytes& plain) {
    // Runs only the compressing step with no password, giving raw deflate bytes that later serve
    // as an already-compressed source.
    ZipPipeline p;
    DataBuffer target;
    OutputDataBuffer out(&target);
    p.setOutput(&out);
    p.setSourceBytes(plain.data(), uint32_t(plain.size()));
    p.setDestCompressed(true);
    uint32_t crc = 0;
    // EXPECT rather than ASSERT because the helper returns a value: a failure is recorded and the
    // partial output is still returned.
    EXPECT_TRUE(p.zipStreamingPipeline(crc, nullptr, 6, false));
    return bytesOf(target);
}

// The library's own scheme (kinds 1 to 3: AES, Twofish, Blowfish): a
// compressed destination is deflate(cipher(deflate(plain))) whether the
// source was plain or compressed, and the source step undoes it; a stored
// destination is the cipher of the plain bytes.
TEST(ZipPipelineCrypt, OwnSchemeRoundTrips) {
    Bytes plain = textBytes(40000, 6);
    const uint32_t crc = crc32Buffer(plain.data(), uint32_t(plain.size()));
    // Each of the three kinds runs with a plain source and with a pre-deflated one, all with
    // 256-bit keys.
    for (uint32_t kind : {1u, 2u, 3u}) {
        for (bool compressedSource : {false, true}) {
            ZipPipeline p;
            DataBuffer target;
            OutputDataBuffer out(&target);
            p.setOutput(&out);
            // The compressed source is the pipeline's own deflate of the same text, so both
            // sources must decrypt back to the same plain bytes.
            Bytes source = compressedSource ? deflated(plain) : plain;
            p.setSourceBytes(source.data(), uint32_t(source.size()));
            p.setSourceCompressed(compressedSource);
            p.setDestCompressed(true);
            p.setEncryptionKind(kind);
            p.setKeyLength(256);
            p.setPassword("own");
            uint32_t gotCrc = 0;
            ASSERT_TRUE(p.zipStreamingPipeline(gotCrc, nullptr, 3, false)) << kind;
            if (!compressedSource) {
                EXPECT_EQ(gotCrc, crc);  // a compressed source passes unread
            }
            Bytes stored = bytesOf(target);

            ZipPipeline back;
            DataBuffer result;
            OutputDataBuffer resultOut(&result);
            back.setOutput(&resultOut);
            back.setSourceBytes(stored.data(), uint32_t(stored.size()));
            // The reverse run always declares its source compressed, because in both cases the
            // stored bytes are deflate(cipher(deflate(plain))); setSourceAes carries the kind, so
            // kinds 2 and 3 also go through it.
            back.setSourceCompressed(true);
            back.setSourceAes(true, kind, 256);
            back.setSourcePassword("own");
            uint32_t plainCrc = 0;
            ASSERT_TRUE(back.zipStreamingPipeline(plainCrc, nullptr, 4, false)) << kind;
            EXPECT_EQ(bytesOf(result), plain) << kind;
            // The reverse CRC is always that of the plain text, even when the forward run passed a
            // compressed source through unread.
            EXPECT_EQ(plainCrc, crc);
        }
    }
    // Stored destination: the cipher's padded encryption of the plain bytes.
    ZipPipeline p;
    DataBuffer target;
    OutputDataBuffer out(&target);
    p.setOutput(&out);
    p.setSourceBytes(plain.data(), uint32_t(plain.size()));
    // Kind 2 with a 128-bit key, and no setDestCompressed call, so the destination stays stored
    // and holds only the cipher's output.
    p.setEncryptionKind(2);
    p.setKeyLength(128);
    p.setPassword("own");
    uint32_t gotCrc = 0;
    ASSERT_TRUE(p.zipStreamingPipeline(gotCrc, nullptr, 5, false));
    EXPECT_EQ(gotCrc, crc);
    // Opens the result with the library's password routine directly, outside the pipeline, to show
    // the stored form is exactly what that routine accepts; the caller owns the returned buffer.
    std::unique_ptr<DataBuffer> opened(
        pbeDecryptToNewBuffer(target, kPbeTwofish, 128, StringBuffer("own"), nullptr));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(bytesOf(*opened), plain);
}

// A file source takes the same roads: read into memory, then encrypted.
TEST(ZipPipelineCrypt, FileSourcesAreEncryptedToo) {
    Bytes plain = textBytes(50000, 8);
    const char* path = "zippipelinecrypt_source.tmp";
    zipfixture::writeFile(path, plain);
    for (uint32_t kind : {0u, 4u}) {
        ZipPipeline p;
        DataBuffer target;
        OutputDataBuffer out(&target);
        p.setOutput(&out);
        ASSERT_TRUE(p.setSourceFile(path));
        p.setDestCompressed(true);
        p.setPassword("file");
        if (kind == 4) {
            p.setEncryptionKind(4);
            // The AES case uses 192 bits to match the fixed 192 passed to decrypt below; the
            // traditional case ignores the length.
            p.setKeyLength(192);
        } else {
            p.setTraditionalEncryption(true);
        }
        uint32_t crc = 0;
        ASSERT_TRUE(p.zipStreamingPipeline(crc, nullptr, 7, false)) << kind;
        // The CRC from a file source matches that of the bytes written, so the whole file was
        // read.
        EXPECT_EQ(crc, crc32Buffer(plain.data(), uint32_t(plain.size())));
        Decrypted d = decrypt(bytesOf(target), kind == 4, 192, true, "file", crc, 0, false, false);
        ASSERT_TRUE(d.ok) << d.log;
        EXPECT_EQ(d.data, plain);
    }
    std::remove(path);
}

#ifndef _WIN32
// Entries the pipeline encrypts are extracted by unzip and 7-Zip.
TEST(ZipPipelineCrypt, EntriesWeWriteAreExtractedByUnzipAnd7z) {
    // Holds the written archives and the extracted outputs for this test.
    zipfixture::ScratchDir dir;
    Bytes plain = textBytes(150000, 2);
    int n = 0;
    for (bool compress : {false, true}) {
        for (uint32_t kind : {0u, 4u}) {
            // Traditional encryption runs once with bits 0 and AES runs at each key length, so 2 ×
            // (1 + 3) = 8 archives are written.
            for (uint32_t bits :
                 kind == 4 ? std::vector<uint32_t>{128, 192, 256} : std::vector<uint32_t>{0}) {
                // The password contains a space, so every shell command below has to quote it.
                Encrypted e = encrypt(plain, kind, bits, compress, "s p");
                ASSERT_TRUE(e.ok);
                zipfixture::Entry entry;
                entry.name = "plain.txt";
                entry.flags = 1;
                entry.dosTime = 0x5A8C6000u;
                entry.crc = e.crc;
                entry.uncompressedSize = uint32_t(plain.size());
                entry.data = e.data;
                entry.method = compress ? 8 : 0;
                // For AES the method field and extra field state the key strength and the real
                // method, derived here as 128 → 1, 192 → 2, 256 → 3, and 8 or 0 from compress.
                if (kind == 4) {
                    entry.method = 99;
                    uint8_t strength = bits == 128 ? 1 : bits == 192 ? 2 : 3;
                    entry.extra = {
                        0x01, 0x99, 7, 0, 1, 0, 'A', 'E', strength, uint8_t(compress ? 8 : 0), 0};
                }
                // Archives are named e0.zip to e7.zip, so a failure message identifies the exact
                // combination.
                std::string zip = dir / ("e" + std::to_string(n++) + ".zip");
                zipfixture::writeZip(zip, {entry});
                // Only traditional entries go to unzip; every entry, AES included, goes to 7z.
                if (kind == 0) {
                    // unzip -p writes the member to stdout, which is redirected into u.out; each
                    // run overwrites that file.
                    ASSERT_EQ(zipfixture::run("unzip -P 's p' -p '" + zip + "' > '" +
                                              (dir / "u.out") + "'"),
                              0)
                        << zip;
                    EXPECT_EQ(zipfixture::readFile(dir / "u.out"), plain) << zip;
                }
                ASSERT_EQ(
                    zipfixture::run("7z x -so '-ps p' '" + zip + "' > '" + (dir / "7.out") + "'"),
                    0)
                    << zip;
                EXPECT_EQ(zipfixture::readFile(dir / "7.out"), plain) << zip;
            }
        }
    }
}

// Entries Info-ZIP and 7-Zip encrypt (deflated) come out of the pipeline
// decrypted and inflated.
TEST(ZipPipelineCrypt, DecryptsAndInflatesEntriesFromZipAnd7z) {
    zipfixture::ScratchDir dir;
    Bytes plain = textBytes(120000, 3);
    zipfixture::writeFile(dir / "plain.txt", plain);
    // zip -6 deflates the file and -P sets the password, giving one traditionally encrypted entry.
    ASSERT_EQ(zipfixture::run("cd '" + dir.path() + "' && zip -q -6 -P 'z p' z.zip plain.txt"), 0);
    auto zipped = zipfixture::readZip(dir / "z.zip");
    ASSERT_EQ(zipped.size(), 1u);
    const auto& z = zipped[0];
    ASSERT_EQ(z.method, 8);
    for (bool viaSource : {false, true}) {
        Decrypted d =
            decrypt(z.data, false, 0, true, "z p", z.crc, z.dosTime, (z.flags & 8) != 0, viaSource);
        ASSERT_TRUE(d.ok) << d.log;
        EXPECT_EQ(d.data, plain);
    }

    for (uint32_t bits : {128u, 192u, 256u}) {
        std::string zip = dir / ("a" + std::to_string(bits) + ".zip");
        // -mem=AES<bits> selects WinZip AES at each key length and -mx=5 sets the compression
        // level.
        ASSERT_EQ(zipfixture::run("cd '" + dir.path() + "' && 7z a -tzip -mem=AES" +
                                  std::to_string(bits) + " -mx=5 '-p7 p' '" + zip + "' plain.txt"),
                  0);
        auto entries = zipfixture::readZip(zip);
        ASSERT_EQ(entries.size(), 1u);
        Decrypted d = decrypt(entries[0].data, true, bits, true, "7 p", 0, 0, false, bits == 256);
        ASSERT_TRUE(d.ok) << d.log;
        EXPECT_EQ(d.data, plain) << bits;
        // The pipeline reports the CRC of the plain output even for AES input, where the password
        // check never uses it.
        EXPECT_EQ(d.crc, crc32Buffer(plain.data(), uint32_t(plain.size())));
    }
}
#endif

}  // namespace
