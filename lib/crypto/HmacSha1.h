#pragma once
#include <cstdint>

#include "crypto/Sha1.h"

// HMAC-SHA1 (RFC 2104) as four incremental steps over a plain context.
// A keyed context may be copied to reuse its state.
struct HmacSha1Context {
    uint8_t keyBlock[64];
    Sha1 hash;
    int32_t keyLength;  // key bytes collected; -1 once the inner hash has begun
};

void hmacSha1Begin(HmacSha1Context& ctx);
// Appends key bytes; -1 (and nothing changes) once data has been added.
int hmacSha1Key(const void* bytes, uint32_t n, HmacSha1Context& ctx);
void hmacSha1Data(const void* bytes, uint32_t n, HmacSha1Context& ctx);
// Writes the first n (at most 20) bytes of the authentication code.
void hmacSha1End(uint8_t* out, uint32_t n, HmacSha1Context& ctx);

// PBKDF2 (RFC 2898) with HMAC-SHA1: outLength bytes derived from the
// password and salt with the given iteration count.
void pbkdf2HmacSha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                    uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength);
