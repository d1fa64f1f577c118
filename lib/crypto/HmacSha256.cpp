#include "crypto/HmacSha256.h"

void hmacSha256Begin(HmacSha256Context& ctx) { hmacsteps::begin(ctx); }

int hmacSha256Key(const void* bytes, uint32_t n, HmacSha256Context& ctx) {
    return hmacsteps::key(bytes, n, ctx);
}

void hmacSha256Data(const void* bytes, uint32_t n, HmacSha256Context& ctx) {
    hmacsteps::data(bytes, n, ctx);
}

void hmacSha256End(uint8_t* out, uint32_t n, HmacSha256Context& ctx) {
    hmacsteps::end(out, n, ctx);
}
