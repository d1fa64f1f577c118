#pragma once
#include <cstdint>

#include "crypto/Hmac.h"
#include "crypto/Sha256.h"

// HMAC-SHA256 (RFC 2104) as four incremental steps over a plain context.
// A keyed context may be copied to reuse its state.
using HmacSha256Context = HmacContext<Sha256>;

void hmacSha256Begin(HmacSha256Context& ctx);
// Appends key bytes; -1 (and nothing changes) once data has been added.
int hmacSha256Key(const void* bytes, uint32_t n, HmacSha256Context& ctx);
void hmacSha256Data(const void* bytes, uint32_t n, HmacSha256Context& ctx);
// Writes the first n (at most 32) bytes of the authentication code.
void hmacSha256End(uint8_t* out, uint32_t n, HmacSha256Context& ctx);
