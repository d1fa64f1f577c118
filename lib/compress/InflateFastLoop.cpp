#include "compress/InflateFastLoop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/CpuFeatures.h"
#include "compress/InflateCopy.h"
#include "compress/InflateFastTables.h"

namespace inflate_fast {

namespace {

using inflate_copy::load64;

// Refills to at least 56 bits: whole bytes, so the bits above the count
// are the true next bits and are loaded again by the next refill.
#define QV_REFILL()             \
    do {                        \
        bb |= load64(in) << bc; \
        in += (63 - bc) >> 3;   \
        bc |= 56;               \
    } while (0)
#define QV_CONSUME(n)            \
    do {                         \
        const uint32_t n_ = (n); \
        bb >>= n_;               \
        bc -= n_;                \
    } while (0)

// The main loop counts bits in the low 6 bits of bc only: it subtracts
// whole entries, whose bit count is their low byte, and never takes more
// bits than it holds, so what lies above those 6 bits does not matter.
#define QV_FAST_REFILL()               \
    do {                               \
        bb |= load64(in) << (bc & 63); \
        in += 7 - ((bc >> 3) & 7);     \
        bc |= 56;                      \
    } while (0)
#define QV_TAKE(e)     \
    do {               \
        bb >>= (e)&63; \
        bc -= (e);     \
    } while (0)

// A literal entry e, taken with the bits before it in saved: its byte
// goes out and the next entry is looked up. QV_TAKE_LITERAL takes it first.
#define QV_PUT_LITERAL()                              \
    do {                                              \
        *out++ = static_cast<unsigned char>(e >> 16); \
        e = lit[afterLiteral<kBmi>(saved, bb, e)];    \
    } while (0)
#define QV_TAKE_LITERAL() \
    do {                  \
        saved = bb;       \
        QV_TAKE(e);       \
        QV_PUT_LITERAL(); \
    } while (0)

inline uint32_t kindOf(uint32_t e) { return (e >> 8) & 0xFF; }
// The kinds of entries other than literals, lengths and distances (whose
// kind is below 16).
const uint32_t kSpecialKinds = 0x30;
inline uint32_t low(uint64_t bb, uint32_t n) {
    return static_cast<uint32_t>(bb & ((1ull << n) - 1));
}
// A length or distance entry's extra bits: the bits it counts, less its
// code, whose length is its kind.
inline uint32_t extraBits(uint64_t bb, uint32_t e) { return low(bb, e & 31) >> ((e >> 8) & 31); }
// The sub-table entry a link leads to: the link's kind holds the
// sub-table's index bits, which follow the root bits the link counts.
inline uint32_t subIndex(uint64_t bb, uint32_t link) {
    return (link >> 16) + low(bb >> (link & 0xFF), kindOf(link) & 0x0F);
}
// The root index after a literal entry e taken from the bits before: its
// low 16 bits give where the index starts and how wide it is. With BMI1
// that is one instruction on the bits before, so the next lookup need not
// wait for the shift of the bit buffer; else the bits after, masked.
template <bool kBmi>
inline uint64_t afterLiteral(uint64_t before, uint64_t after, uint32_t e) {
#if defined(__x86_64__)
    if (kBmi) {
        // Only the low 16 bits of the control register count.
        uint64_t index;
        __asm__("bextr %q2, %1, %0" : "=r"(index) : "r"(before), "r"(e));
        return index;
    }
#endif
    return after & ((1u << kLitRootBits) - 1);
}

// The buffer without the bits above its count (below 64 on every exit).
inline uint64_t held(uint64_t bb, uint32_t bc) { return bb & ((1ull << bc) - 1); }

// Goes back to the first bit of a symbol that began giveBack bits before
// the bit buffer: the bytes holding it are before in, and the buffer
// restarts from them.
inline void rewind(const unsigned char*& in, uint64_t& bb, uint32_t& bc, uint32_t giveBack) {
    const uint32_t back = bc + giveBack;
    in -= (back + 7) >> 3;
    const uint32_t skip = ((back + 7) & ~7u) - back;
    bb = 0;
    bc = 0;
    if (skip != 0) {
        bb = *in++ >> skip;
        bc = 8 - skip;
    }
}

// Stores the main loop's position in the cursor, going back over the
// symbol it stopped before. Out of line: the loop keeps its registers for
// its own work.
__attribute__((noinline)) FastStop leave(FastCursor& c, const unsigned char* in, uint64_t bb,
                                         uint32_t bc, unsigned char* out, FastStop stop,
                                         uint32_t giveBack) {
    bc &= 63;
    if (stop == FastStop::Irregular) rewind(in, bb, bc, giveBack);
    c.in = in;
    c.bitBuf = held(bb, bc);
    c.bitCount = bc;
    c.out = out;
    return stop;
}

// The main loop's body, compiled once per instruction set into the
// functions below. Each step starts refilled, with the entry for the next
// bits already looked up: the lookup after a match is made before the
// copy, so that the two overlap. A step takes up to four literals (at most
// 44 bits), or one length and distance (at most 48 bits).
template <bool kBmi>
__attribute__((always_inline)) inline FastStop fastBody(FastCursor& c, const uint32_t* lit,
                                                        const uint32_t* dist) {
    const unsigned char* in = c.in;
    uint64_t bb = c.bitBuf;
    uint32_t bc = c.bitCount;
    unsigned char* out = c.out;
    const unsigned char* const inLimit = c.inLimit;
    unsigned char* const outLimit = c.outLimit;
    const unsigned char* const lowest = c.outLowest;
    const uint64_t litMask = (1u << kLitRootBits) - 1;
    const uint64_t distMask = (1u << kDistRootBits) - 1;
    FastStop stop = FastStop::Limit;
    uint32_t giveBack = 0;  // bits of an unfinished symbol to return

    QV_FAST_REFILL();
    uint32_t e = lit[bb & litMask];
    while (in <= inLimit && out <= outLimit) {
        // Steps that surely start within the limits: each loads at most 7
        // input bytes and writes at most 258.
        size_t steps = 1 + std::min<size_t>(static_cast<size_t>(inLimit - in) >> 3,
                                            static_cast<size_t>(outLimit - out) >> 9);
        do {
            // Each entry is taken as soon as it is looked up; the bits before
            // stay in saved, for a length's extra bits or to go back.
            uint64_t saved = bb;
            QV_TAKE(e);
            if (e & kFastLiteral) {
                QV_PUT_LITERAL();
                if (e & kFastLiteral) {
                    QV_TAKE_LITERAL();
                    if (e & kFastLiteral) {
                        QV_TAKE_LITERAL();
                        if (e & kFastLiteral) QV_TAKE_LITERAL();
                    }
                }
                // At least 12 bits were left: e stands, the refill adds above.
                QV_FAST_REFILL();
                continue;
            }
            if (e & (kSpecialKinds << 8)) {
                // A link, the end of the block or an invalid code: taken back.
                bb = saved;
                bc += e;
                uint32_t kind = kindOf(e);
                if (kind < kFastEndOfBlock) {
                    e = lit[subIndex(bb, e)];
                    if (e & kFastLiteral) {
                        *out++ = static_cast<unsigned char>(e >> 16);
                        QV_TAKE(e);
                        QV_FAST_REFILL();
                        e = lit[bb & litMask];
                        continue;
                    }
                    kind = kindOf(e);
                }
                if (kind == kFastEndOfBlock) {
                    QV_TAKE(e);
                    stop = FastStop::EndOfBlock;
                    goto stopped;
                }
                if (kind >= kFastSpecial) {
                    stop = FastStop::Irregular;
                    goto stopped;
                }
                QV_TAKE(e);
            }
            // A length.
            const uint32_t length = (e >> 16) + extraBits(saved, e);
            uint32_t d = dist[bb & distMask];
            saved = bb;
            QV_TAKE(d);
            if (d & (kSpecialKinds << 8)) {
                // A link or an invalid code: taken back.
                bb = saved;
                bc += d;
                if (kindOf(d) < kFastEndOfBlock) d = dist[subIndex(bb, d)];
                if (d & (kSpecialKinds << 8)) {
                    giveBack = e & 0xFF;
                    stop = FastStop::Irregular;
                    goto stopped;
                }
                QV_TAKE(d);
            }
            const uint32_t distance = (d >> 16) + extraBits(saved, d);
            if (distance > static_cast<size_t>(out - lowest)) {
                giveBack = (e & 0xFF) + (d & 0xFF);
                stop = FastStop::Irregular;
                goto stopped;
            }
            // A match takes at most 48 bits: of the 64 the last refill loaded,
            // at least 16 are left, so the next lookup need not wait for the
            // refill.
            e = lit[bb & litMask];
            QV_FAST_REFILL();
            inflate_copy::copyMatch(out, length, distance);
            out += length;
        } while (--steps != 0);
    }
stopped:
    return leave(c, in, bb, bc, out, stop, giveBack);
}

}  // namespace

FastStop fastLoopPortable(FastCursor& c, const uint32_t* lit, const uint32_t* dist) {
    return fastBody<false>(c, lit, dist);
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) FastStop fastLoopBmi2(FastCursor& c, const uint32_t* lit,
                                                          const uint32_t* dist) {
    return fastBody<true>(c, lit, dist);
}
#endif

// One literal or one match per step, each checked against the
// ends: outLimit is the end of the output, and bits consumed past inEnd
// mean the stream was cut. A step that does not fit or reads past the end
// is given back whole; so is one that meets anything irregular, since the
// literals before it in a padded copy may have read past the end too.
FastStop carefulLoop(FastCursor& c, const uint32_t* lit, const uint32_t* dist) {
    const unsigned char* in = c.in;
    uint64_t bb = c.bitBuf;
    uint32_t bc = c.bitCount;
    unsigned char* out = c.out;
    const unsigned char* const inLimit = c.inLimit;
    const unsigned char* const inEnd = c.inEnd;
    unsigned char* const outLimit = c.outLimit;
    const unsigned char* const lowest = c.outLowest;
    const uint64_t litMask = (1u << kLitRootBits) - 1;
    const uint64_t distMask = (1u << kDistRootBits) - 1;

#define QV_PAST_END() ((in - inEnd) * 8 > static_cast<ptrdiff_t>(bc))
    while (in <= inLimit && out < outLimit) {
        const unsigned char* const startIn = in;
        const uint64_t startBb = bb;
        const uint32_t startBc = bc;
        FastStop stop = FastStop::Irregular;
        QV_REFILL();
        uint32_t e = lit[bb & litMask];
        uint32_t kind = kindOf(e);
        if (kind >= kFastSpecial && kind < kFastEndOfBlock) {
            e = lit[subIndex(bb, e)];
            kind = kindOf(e);
        }
        if (e & kFastLiteral) {
            if (out == outLimit) {
                stop = FastStop::Limit;
                goto giveBackStep;
            }
            QV_CONSUME(e & 0xFF);
            if (QV_PAST_END()) goto giveBackStep;
            *out++ = static_cast<unsigned char>(e >> 16);
            continue;
        }
        if (kind == kFastEndOfBlock) {
            QV_CONSUME(e & 0xFF);
            if (QV_PAST_END()) goto giveBackStep;
            c.in = in;
            c.bitBuf = held(bb, bc);
            c.bitCount = bc;
            c.out = out;
            return FastStop::EndOfBlock;
        }
        if (kind >= kFastSpecial) goto giveBackStep;
        {
            const uint32_t length = (e >> 16) + extraBits(bb, e);
            QV_CONSUME(e & 0xFF);
            uint32_t d = dist[bb & distMask];
            uint32_t dkind = kindOf(d);
            if (dkind >= kFastSpecial && dkind < kFastEndOfBlock) {
                d = dist[subIndex(bb, d)];
                dkind = kindOf(d);
            }
            if (dkind >= kFastSpecial) goto giveBackStep;
            const uint32_t distance = (d >> 16) + extraBits(bb, d);
            QV_CONSUME(d & 0xFF);
            if (QV_PAST_END() || distance > static_cast<size_t>(out - lowest)) goto giveBackStep;
            if (static_cast<size_t>(outLimit - out) < length) {
                stop = FastStop::Limit;
                goto giveBackStep;
            }
            const unsigned char* src = out - distance;
            for (uint32_t k = 0; k < length; k++) out[k] = src[k];
            out += length;
            continue;
        }
    giveBackStep:
        c.in = startIn;
        c.bitBuf = startBb;
        c.bitCount = startBc;
        c.out = out;
        return stop;
    }
#undef QV_PAST_END
    c.in = in;
    c.bitBuf = held(bb, bc);
    c.bitCount = bc;
    c.out = out;
    return FastStop::Limit;
}

#undef QV_REFILL
#undef QV_CONSUME
#undef QV_FAST_REFILL
#undef QV_TAKE
#undef QV_PUT_LITERAL
#undef QV_TAKE_LITERAL

FastLoop bestFastLoop() {
#if defined(__x86_64__)
    if (cpuFeatures().bmi2) return fastLoopBmi2;
#endif
    return fastLoopPortable;
}

}  // namespace inflate_fast
