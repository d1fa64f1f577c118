#pragma once
#include <cstdint>

// PBKDF2 (RFC 8018, section 5.2) with HMAC-SHA1 or HMAC-SHA256 as the
// pseudorandom function: outLength bytes, any number, derived from the
// password and salt with the given iteration count (0 counts as 1).
void pbkdf2HmacSha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                    uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength);
void pbkdf2HmacSha256(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                      uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength);
