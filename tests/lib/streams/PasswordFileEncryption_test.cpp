/*
 * Checks that password file encryption, done piece by piece, gives the same bytes as one in-memory
 * padded encryption for each algorithm and key size in kAlgorithms, at sizes around the block and
 * piece edges. Each test writes its input into a TempDir, seals or opens it through cryptFile, and
 * compares the files it reads back. The failure cases check the exact error text that the Logger
 * records. A callback that aborts shows where a run stops. On non-Windows builds, AES output is
 * also compared with OpenSSL CBC encryption using the password key and a zero IV.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LogSearch.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "crypto/PasswordEncryption.h"
#include "log/Logger.h"
#include "streams/PasswordFileEncryption.h"
#include "streams/ProgressMonitor.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

#ifndef _WIN32
#include <openssl/evp.h>

#include "crypto/PasswordKey.h"
#endif

namespace {

// One cipher choice: the code passed to the password functions and the key length in bits.
struct Algorithm {
    int code, bits;
};
const Algorithm kAlgorithms[] = {{kPbeAes, 128},     {kPbeAes, 192},      {kPbeAes, 256},
                                 {kPbeTwofish, 128}, {kPbeTwofish, 192},  {kPbeTwofish, 256},
                                 {kPbeBlowfish, 40}, {kPbeBlowfish, 128}, {kPbeBlowfish, 448}};
// The sizes probe the edges: empty, one byte, either side of a 16-byte block, either side of one
// piece of P bytes, and several pieces. For example, P + 1 leaves a second piece holding a single
// byte, and 4 * P ends exactly on a piece edge.
const uint32_t P = kPbeFilePieceSize;
const uint32_t kSizes[] = {0, 1, 15, 16, 17, P - 1, P, P + 1, P + 15, P + 16, 3 * P + 5, 4 * P};

// Fills the text with bytes of any value, zeros included, from a fixed seed, so a failing size and
// algorithm can be rerun on the same input.
std::string randomText(uint32_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Copies the buffer's bytes into a string so that sealed forms compare with EXPECT_EQ and show
// their difference on failure.
std::string textOf(const DataBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

// The memory form the file forms must agree with: one padded encryption.
std::string encryptInMemory(const Algorithm& a, const StringBuffer& pw, const std::string& plain) {
    DataBuffer in;
    in.append(plain.data(), static_cast<uint32_t>(plain.size()));
    // The unique_ptr owns the returned buffer. A null result becomes a marker text, so the
    // comparison fails instead of dereferencing null.
    std::unique_ptr<DataBuffer> out(pbeEncryptPaddedToNewBuffer(in, a.code, a.bits, pw, nullptr));
    return out ? textOf(*out) : "<null>";
}

bool cryptFile(bool encrypt, const Algorithm& a, const StringBuffer& pw,
               const std::filesystem::path& from, const std::filesystem::path& to,
               ProgressMonitor* progress, LogBase* log) {
    // Paths go in as XString through setPath. The progress monitor and log are passed through
    // unchanged, and either may be null.
    XString in, out;
    setPath(in, from);
    setPath(out, to);
    return encrypt ? pbeEncryptFile(a.code, a.bits, &pw, in, out, progress, log)
                   : pbeDecryptFile(a.code, a.bits, &pw, in, out, progress, log);
}

TEST(PasswordFileEncryption, PiecesAroundBoundariesEqualOneWholeEncryption) {
    TempDir dir;
    StringBuffer pw("piecewise secret");
    for (const Algorithm& a : kAlgorithms) {
        for (uint32_t n : kSizes) {
            SCOPED_TRACE(std::to_string(a.code) + "/" + std::to_string(a.bits) + " size " +
                         std::to_string(n));
            // The seed mixes size and key length so that each case sees different text. For
            // example, 17 bytes under a 128-bit key gives seed 17 + 896 = 913.
            std::string plain = randomText(n, n + 7 * a.bits);
            writeFile(dir / "plain", plain);
            ProgressMonitor progress;
            // The monitor's total is the plain size, so after sealing its done count must equal n,
            // even when n is 0.
            progress.setTotal(n);
            ASSERT_TRUE(cryptFile(true, a, pw, dir / "plain", dir / "sealed", &progress, nullptr));
            std::string sealed = readFile(dir / "sealed");
            // The file form works in pieces, yet must match one padded encryption of the whole
            // text.
            EXPECT_EQ(sealed, encryptInMemory(a, pw, plain));
            EXPECT_EQ(progress.done(), n);

            // The memory form opens what the file form sealed, and the other way.
            DataBuffer sealedBuffer;
            sealedBuffer.append(sealed.data(), static_cast<uint32_t>(sealed.size()));
            std::unique_ptr<DataBuffer> opened(
                pbeDecryptToNewBuffer(sealedBuffer, a.code, a.bits, pw, nullptr));
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(textOf(*opened), plain);
            // No progress monitor or log here: decryption must also succeed when both are null.
            ASSERT_TRUE(cryptFile(false, a, pw, dir / "sealed", dir / "back", nullptr, nullptr));
            EXPECT_EQ(readFile(dir / "back"), plain);
        }
    }
}

TEST(PasswordFileEncryption, WrongPasswordMissingFileAndTornDataFailWithReason) {
    TempDir dir;
    StringBuffer pw("right"), wrong("wrong");
    writeFile(dir / "plain", randomText(1000, 3));
    for (const Algorithm& a : kAlgorithms) {
        SCOPED_TRACE(std::to_string(a.code) + "/" + std::to_string(a.bits));
        ASSERT_TRUE(cryptFile(true, a, pw, dir / "plain", dir / "sealed", nullptr, nullptr));
        Logger badKey;
        // A wrong password shows up as a padding failure, and that is the only error the log
        // holds.
        EXPECT_FALSE(cryptFile(false, a, wrong, dir / "sealed", dir / "back", nullptr, &badKey));
        EXPECT_EQ(logsearch::errors(badKey),
                  std::vector<std::string>{
                      "Decrypted padding is not valid: wrong password or damaged data."});

        std::string torn = readFile(dir / "sealed");
        // Dropping the last byte leaves a length that is not a multiple of 16. Every algorithm in
        // the table is expected to report this same text.
        writeFile(dir / "torn", torn.substr(0, torn.size() - 1));
        Logger tornLog;
        EXPECT_FALSE(cryptFile(false, a, pw, dir / "torn", dir / "back", nullptr, &tornLog));
        EXPECT_EQ(
            logsearch::errors(tornLog),
            std::vector<std::string>{"Encrypted data is not a whole number of 16-byte blocks."});

        // A missing input must fail in both directions with at least one error logged. The exact
        // text is not pinned.
        for (bool encrypt : {true, false}) {
            Logger missing;
            EXPECT_FALSE(cryptFile(encrypt, a, pw, dir / "absent", dir / "out", nullptr, &missing));
            EXPECT_FALSE(logsearch::errors(missing).empty());
        }
    }
}

// Asks to abort at the first percentage it is told, so a run stops at its first progress report.
struct AbortAtFirstReport : ProgressCallback {
    void percentDone(uint32_t, bool& abort) override { abort = true; }
    void heartbeat(bool&) override {}
};

TEST(PasswordFileEncryption, ApplicationAbortStopsAfterThePieceInHand) {
    TempDir dir;
    StringBuffer pw("pw");
    writeFile(dir / "plain", randomText(3 * P, 5));
    AbortAtFirstReport callback;
    ProgressMonitor progress(&callback);
    progress.setTotal(3 * P);
    Logger log;
    EXPECT_FALSE(
        cryptFile(true, kAlgorithms[0], pw, dir / "plain", dir / "sealed", &progress, &log));
    // The first report comes after the first piece of P bytes, one third of the total. So exactly
    // P bytes count as done when the abort takes effect.
    EXPECT_EQ(progress.done(), P);
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Aborted by the application."});
}

#ifndef _WIN32
// openssl enc -aes-N-cbc with the password key and a zero IV.
std::string opensslAesCbc(int bits, const StringBuffer& pw, const std::string& plain) {
    DataBuffer key;
    // One password key serves all three key sizes, because EVP takes from it only the chosen
    // cipher's key length.
    EXPECT_TRUE(passwordKey32(pw, key));
    const EVP_CIPHER* cipher = bits == 128   ? EVP_aes_128_cbc()
                               : bits == 192 ? EVP_aes_192_cbc()
                                             : EVP_aes_256_cbc();
    std::vector<uint8_t> iv(16, 0);
    // Leaves room for the text plus one block, the most that EVP's default padding adds. The
    // string is cut to the real length after the final call.
    std::string out(plain.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.getData(), iv.data());
    EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(&out[0]), &n,
                      reinterpret_cast<const uint8_t*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(&out[0]) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

TEST(PasswordFileEncryption, AesFileIsOpensslCbcOfTheWholeFile) {
    TempDir dir;
    StringBuffer pw("openssl peer");
    for (int bits : {128, 192, 256}) {
        for (uint32_t n : kSizes) {
            if (n == 0) continue;  // an empty file stays empty here
            SCOPED_TRACE(std::to_string(bits) + " size " + std::to_string(n));
            std::string plain = randomText(n, n ^ 0x5a5a);
            writeFile(dir / "plain", plain);
            ASSERT_TRUE(cryptFile(true, {kPbeAes, bits}, pw, dir / "plain", dir / "sealed", nullptr,
                                  nullptr));
            // The sealed file must equal OpenSSL's padded CBC output over the whole file, for each
            // size from one byte up to four pieces.
            EXPECT_EQ(readFile(dir / "sealed"), opensslAesCbc(bits, pw, plain));
        }
    }
}
#endif

}  // namespace
