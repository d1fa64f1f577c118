#include "crypto/HmacSha1.h"

void hmacSha1Begin(HmacSha1Context& ctx) { hmacsteps::begin(ctx); }

int hmacSha1Key(const void* bytes, uint32_t n, HmacSha1Context& ctx) {
    return hmacsteps::key(bytes, n, ctx);
}

void hmacSha1Data(const void* bytes, uint32_t n, HmacSha1Context& ctx) {
    hmacsteps::data(bytes, n, ctx);
}

void hmacSha1End(uint8_t* out, uint32_t n, HmacSha1Context& ctx) { hmacsteps::end(out, n, ctx); }
