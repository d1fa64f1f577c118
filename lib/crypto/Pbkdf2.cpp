#include "crypto/Pbkdf2.h"

#include <cstring>

#include "crypto/Hmac.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"

namespace {

// The password's padded key blocks are hashed once; every iteration starts
// from copies of the two keyed hash states.
template <class Hash>
void derive(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
            uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength) {
    constexpr uint32_t kDigest = Hash::kDigestSize;
    HmacContext<Hash> keyed;
    hmacsteps::begin(keyed);
    hmacsteps::key(password, passwordLength, keyed);
    hmacsteps::data(nullptr, 0, keyed);

    for (uint32_t block = 1, done = 0; done < outLength; ++block) {
        const uint8_t index[4] = {uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8),
                                  uint8_t(block)};
        HmacContext<Hash> ctx = keyed;
        hmacsteps::data(salt, saltLength, ctx);
        hmacsteps::data(index, 4, ctx);
        uint8_t u[kDigest], t[kDigest];
        hmacsteps::end(u, kDigest, ctx);
        std::memcpy(t, u, kDigest);
        for (uint32_t i = 1; i < iterations; ++i) {
            hmacsteps::macFromKeyed(keyed, u, kDigest, u);
            for (uint32_t k = 0; k < kDigest; ++k) t[k] ^= u[k];
        }
        const uint32_t take = outLength - done < kDigest ? outLength - done : kDigest;
        std::memcpy(out + done, t, take);
        done += take;
    }
}

}  // namespace

void pbkdf2HmacSha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                    uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength) {
    derive<Sha1>(password, passwordLength, salt, saltLength, iterations, out, outLength);
}

void pbkdf2HmacSha256(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                      uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength) {
    derive<Sha256>(password, passwordLength, salt, saltLength, iterations, out, outLength);
}
