#include "crypto/HmacSha1.h"

#include <cstring>

namespace {

constexpr int32_t kInnerBegun = -1;

// Key bytes beyond the block size are hashed as they come; the hash then
// holds the key and keyLength counts past 64.
void startInner(HmacSha1Context& ctx) {
    if (ctx.keyLength > 64) {
        uint8_t digest[20];
        ctx.hash.final(digest);
        std::memset(ctx.keyBlock, 0, 64);
        std::memcpy(ctx.keyBlock, digest, 20);
    } else {
        std::memset(ctx.keyBlock + ctx.keyLength, 0, 64 - ctx.keyLength);
    }
    for (uint8_t& b : ctx.keyBlock) b ^= 0x36;
    ctx.hash.reset();
    ctx.hash.update(ctx.keyBlock, 64);
    ctx.keyLength = kInnerBegun;
}

}  // namespace

void hmacSha1Begin(HmacSha1Context& ctx) {
    std::memset(ctx.keyBlock, 0, sizeof ctx.keyBlock);
    ctx.hash = Sha1();
    ctx.keyLength = 0;
}

int hmacSha1Key(const void* bytes, uint32_t n, HmacSha1Context& ctx) {
    if (ctx.keyLength == kInnerBegun) return -1;
    if (!bytes || n == 0) return 0;
    uint64_t total = uint64_t(ctx.keyLength) + n;
    if (total <= 64) {
        std::memcpy(ctx.keyBlock + ctx.keyLength, bytes, n);
    } else {
        if (ctx.keyLength <= 64) {
            ctx.hash.reset();
            ctx.hash.update(ctx.keyBlock, static_cast<uint32_t>(ctx.keyLength));
        }
        ctx.hash.update(bytes, n);
    }
    ctx.keyLength = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
    return 0;
}

void hmacSha1Data(const void* bytes, uint32_t n, HmacSha1Context& ctx) {
    if (ctx.keyLength != kInnerBegun) startInner(ctx);
    ctx.hash.update(bytes, n);
}

void hmacSha1End(uint8_t* out, uint32_t n, HmacSha1Context& ctx) {
    if (ctx.keyLength != kInnerBegun) startInner(ctx);
    uint8_t inner[20];
    ctx.hash.final(inner);
    for (uint8_t& b : ctx.keyBlock) b ^= 0x6A;  // 0x36 ^ 0x6A = 0x5C, the outer pad
    ctx.hash.reset();
    ctx.hash.update(ctx.keyBlock, 64);
    ctx.hash.update(inner, 20);
    uint8_t mac[20];
    ctx.hash.final(mac);
    if (out) std::memcpy(out, mac, n < 20 ? n : 20);
}

void pbkdf2HmacSha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
                    uint32_t saltLength, uint32_t iterations, uint8_t* out, uint32_t outLength) {
    HmacSha1Context keyed;
    hmacSha1Begin(keyed);
    hmacSha1Key(password, passwordLength, keyed);
    hmacSha1Data(nullptr, 0, keyed);  // the inner state after the keyed pad, computed once

    for (uint32_t block = 1, done = 0; done < outLength; ++block) {
        const uint8_t index[4] = {uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block)};
        HmacSha1Context ctx = keyed;
        hmacSha1Data(salt, saltLength, ctx);
        hmacSha1Data(index, 4, ctx);
        uint8_t u[20], t[20];
        hmacSha1End(u, 20, ctx);
        std::memcpy(t, u, 20);
        for (uint32_t i = 1; i < iterations; ++i) {
            ctx = keyed;
            hmacSha1Data(u, 20, ctx);
            hmacSha1End(u, 20, ctx);
            for (int k = 0; k < 20; ++k) t[k] ^= u[k];
        }
        uint32_t take = outLength - done < 20 ? outLength - done : 20;
        std::memcpy(out + done, t, take);
        done += take;
    }
}
