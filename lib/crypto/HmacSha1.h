#pragma once
#include <cstdint>

#include "crypto/Hmac.h"
#include "crypto/Sha1.h"

// HMAC-SHA1 (RFC 2104) as four incremental steps over a plain context.
// A keyed context may be copied to reuse its state.
using HmacSha1Context = HmacContext<Sha1>;

void hmacSha1Begin(HmacSha1Context& ctx);
// Appends key bytes; -1 (and nothing changes) once data has been added.
int hmacSha1Key(const void* bytes, uint32_t n, HmacSha1Context& ctx);
void hmacSha1Data(const void* bytes, uint32_t n, HmacSha1Context& ctx);
// Writes the first n (at most 20) bytes of the authentication code.
void hmacSha1End(uint8_t* out, uint32_t n, HmacSha1Context& ctx);
