/*
 * Checks the PBKDF2 functions for HMAC-SHA1 and HMAC-SHA256 against published HMAC-SHA256 vectors,
 * against their own longer outputs, and against OpenSSL on non-Windows builds. The kPrfs table
 * lets the length test and the OpenSSL test run each check on both hashes. derive wraps the
 * raw-pointer signature so that cases can be written as std::string, embedded NUL bytes included.
 */
#include "crypto/Pbkdf2.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Hex.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace {

using Derive = void (*)(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint8_t*,
                        uint32_t);

// Pairs a derivation function with a label for failure messages and its digest size in bytes,
// which sets the range of output lengths tried.
struct Prf {
    const char* name;
    Derive derive;
    uint32_t digestSize;
};
// AgreesWithOpenSsl picks entries by index, 0 for SHA-1 and 1 for SHA-256, so this order must
// stay.
const Prf kPrfs[] = {{"HMAC-SHA1", pbkdf2HmacSha1, 20}, {"HMAC-SHA256", pbkdf2HmacSha256, 32}};

// Passes the string bytes with their sizes rather than as C strings, so a password such as
// "pass\0word" counts as all 9 bytes.
std::vector<uint8_t> derive(Derive f, const std::string& password, const std::string& salt,
                            uint32_t iterations, uint32_t length) {
    // The output vector is sized to length before the call, so a zero length gives an empty
    // vector.
    std::vector<uint8_t> out(length);
    f(reinterpret_cast<const uint8_t*>(password.data()), static_cast<uint32_t>(password.size()),
      reinterpret_cast<const uint8_t*>(salt.data()), static_cast<uint32_t>(salt.size()), iterations,
      out.data(), length);
    return out;
}

// RFC 7914 section 11, and the values published for RFC 6070's inputs
// with HMAC-SHA256 (RFC 6070's own, with HMAC-SHA1, are in Sha1_test.cpp).
TEST(Pbkdf2, HmacSha256PublishedVectors) {
    struct Case {
        std::string password, salt;
        uint32_t iterations, length;
        const char* key;
    } cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, 32,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "89b69d0516f829893c696226650a8687"},
    };
    // The failure message names the password and iteration count so that a failing case can be
    // found.
    for (const Case& c : cases)
        EXPECT_EQ(toHex(derive(pbkdf2HmacSha256, c.password, c.salt, c.iterations, c.length)),
                  c.key)
            << c.password << " " << c.iterations;
}

// Any length is the prefix of a longer output, and nothing past it is
// written; no iterations count as one.
TEST(Pbkdf2, AnyOutputLength) {
    // Each check runs once per hash in kPrfs.
    for (const Prf& prf : kPrfs) {
        // Four digests long, e.g. 80 bytes for SHA-1 and 128 for SHA-256, so the lengths below end
        // inside the first, middle and last output blocks.
        const std::vector<uint8_t> whole = derive(prf.derive, "pw", "NaCl", 3, 4 * prf.digestSize);
        for (uint32_t length = 0; length < 4 * prf.digestSize; ++length) {
            // Eight 0xEE guard bytes follow the requested length; the second check requires them
            // to be unchanged.
            std::vector<uint8_t> out(length + 8, 0xEE);
            prf.derive(reinterpret_cast<const uint8_t*>("pw"), 2,
                       reinterpret_cast<const uint8_t*>("NaCl"), 4, 3, out.data(), length);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length),
                      std::vector<uint8_t>(whole.begin(), whole.begin() + length))
                << prf.name << " " << length;
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + length, out.end()),
                      std::vector<uint8_t>(8, 0xEE))
                << prf.name << " " << length;
        }
        // An iteration count of 0 must give the same key as 1.
        EXPECT_EQ(derive(prf.derive, "pw", "NaCl", 0, 50), derive(prf.derive, "pw", "NaCl", 1, 50))
            << prf.name;
        // Also requires the count to matter, so the previous check cannot pass because iterations
        // are ignored.
        EXPECT_NE(derive(prf.derive, "pw", "NaCl", 1, 50), derive(prf.derive, "pw", "NaCl", 2, 50))
            << prf.name;
    }
}

#ifndef _WIN32
// Random passwords (longer than a block too), salts, iteration counts and
// lengths against OpenSSL's PKCS5_PBKDF2_HMAC.
TEST(Pbkdf2, AgreesWithOpenSsl) {
    // The fixed seed makes every run draw the same 200 cases.
    std::mt19937 rng(5);
    auto randomBytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    };
    for (int i = 0; i < 200; ++i) {
        // Odd rounds use SHA-256 and even rounds SHA-1, 100 of each.
        const bool sha256 = i % 2 != 0;
        const Prf& prf = kPrfs[sha256 ? 1 : 0];
        // Passwords of 0 to 99 bytes include keys longer than the 64-byte HMAC block of both
        // hashes; salts run from 0 to 39 bytes, empty included.
        const std::string password = randomBytes(rng() % 100), salt = randomBytes(rng() % 40);
        // Iterations of 1 to 30 and lengths of 1 to 100 bytes, so outputs cross the 20- and
        // 32-byte digest boundaries.
        const uint32_t iterations = 1 + rng() % 30, length = 1 + rng() % 100;
        std::vector<uint8_t> want(length);
        // PKCS5_PBKDF2_HMAC returns 1 on success; ASSERT stops the test when the reference fails.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                                    reinterpret_cast<const uint8_t*>(salt.data()), int(salt.size()),
                                    int(iterations), sha256 ? EVP_sha256() : EVP_sha1(),
                                    int(length), want.data()),
                  1);
        ASSERT_EQ(toHex(derive(prf.derive, password, salt, iterations, length)), toHex(want))
            << prf.name << " password " << password.size() << " salt " << salt.size()
            << " iterations " << iterations << " length " << length;
    }
}
#endif

}  // namespace
