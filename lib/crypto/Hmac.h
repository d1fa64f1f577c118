#pragma once
#include <cstdint>
#include <cstring>

// HMAC (RFC 2104) over a hash class with reset, update, final, kBlockSize
// and kDigestSize, as four incremental steps over a plain context. Both
// padded key blocks are hashed once, when the first data arrives: a keyed
// context copied after that reuses them. HmacSha1.h and HmacSha256.h give
// the steps for their hashes.
template <class Hash>
struct HmacContext {
    uint8_t keyBlock[Hash::kBlockSize];
    Hash inner;         // a key longer than a block while it arrives, then the inner hash
    Hash outer;         // the outer hash after its padded key block
    int32_t keyLength;  // key bytes collected; -1 once the inner hash has begun
};

namespace hmacsteps {

constexpr int32_t kInnerBegun = -1;

// Key bytes beyond the block size are hashed as they come; the inner hash
// then holds the key and keyLength counts past the block size.
template <class Hash>
void startInner(HmacContext<Hash>& ctx) {
    constexpr uint32_t kBlock = Hash::kBlockSize;
    if (ctx.keyLength > int32_t(kBlock)) {
        std::memset(ctx.keyBlock, 0, kBlock);
        ctx.inner.final(ctx.keyBlock);
    } else {
        std::memset(ctx.keyBlock + ctx.keyLength, 0, kBlock - ctx.keyLength);
    }
    for (uint8_t& b : ctx.keyBlock) b ^= 0x36;
    ctx.inner.reset();
    ctx.inner.update(ctx.keyBlock, kBlock);
    for (uint8_t& b : ctx.keyBlock) b ^= 0x36 ^ 0x5C;
    ctx.outer.reset();
    ctx.outer.update(ctx.keyBlock, kBlock);
    ctx.keyLength = kInnerBegun;
}

template <class Hash>
void begin(HmacContext<Hash>& ctx) {
    std::memset(ctx.keyBlock, 0, sizeof ctx.keyBlock);
    ctx.keyLength = 0;
}

// Appends key bytes; -1 (and nothing changes) once data has been added.
template <class Hash>
int key(const void* bytes, uint32_t n, HmacContext<Hash>& ctx) {
    constexpr uint32_t kBlock = Hash::kBlockSize;
    if (ctx.keyLength == kInnerBegun) return -1;
    if (!bytes || n == 0) return 0;
    const uint64_t total = uint64_t(ctx.keyLength) + n;
    if (total <= kBlock) {
        std::memcpy(ctx.keyBlock + ctx.keyLength, bytes, n);
    } else {
        if (ctx.keyLength <= int32_t(kBlock)) {
            ctx.inner.reset();
            ctx.inner.update(ctx.keyBlock, static_cast<uint32_t>(ctx.keyLength));
        }
        ctx.inner.update(bytes, n);
    }
    ctx.keyLength = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
    return 0;
}

template <class Hash>
void data(const void* bytes, uint32_t n, HmacContext<Hash>& ctx) {
    if (ctx.keyLength != kInnerBegun) startInner(ctx);
    ctx.inner.update(bytes, n);
}

// Writes the first n (at most kDigestSize) bytes of the authentication
// code; begin again before reusing the context.
template <class Hash>
void end(uint8_t* out, uint32_t n, HmacContext<Hash>& ctx) {
    constexpr uint32_t kDigest = Hash::kDigestSize;
    if (ctx.keyLength != kInnerBegun) startInner(ctx);
    uint8_t digest[kDigest];
    ctx.inner.final(digest);
    ctx.outer.update(digest, kDigest);
    ctx.outer.final(digest);
    if (out) std::memcpy(out, digest, n < kDigest ? n : kDigest);
}

// The whole code of one message from a keyed context, which stays as it
// is (PBKDF2's iterations). out may be where the message is: the inner
// hash has taken the message before the code is written.
template <class Hash>
void macFromKeyed(const HmacContext<Hash>& keyed, const void* bytes, uint32_t n,
                  uint8_t out[Hash::kDigestSize]) {
    Hash inner = keyed.inner;
    inner.update(bytes, n);
    inner.final(out);
    Hash outer = keyed.outer;
    outer.update(out, Hash::kDigestSize);
    outer.final(out);
}

}  // namespace hmacsteps
