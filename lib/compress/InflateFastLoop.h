#pragma once
#include <cstdint>

// The whole-buffer decoding loop: literal/length and distance symbols of
// one block, straight from the input into the output, with the output
// itself as history. It stops at the end of the block, at its limits, or
// before anything it does not decode plainly (an invalid code, a distance
// before the lowest byte, in the careful loop a symbol reaching past the
// input), leaving the cursor at that symbol for the window loop to decode
// and report. All loops give identical results.
namespace inflate_fast {

struct FastCursor {
    const unsigned char* in;  // next byte to load into the bit buffer
    const unsigned char*
        inLimit;  // a symbol starts only while in <= inLimit; 16 bytes from there are readable
    const unsigned char* inEnd;  // careful loop: the end of the input proper (zeros may follow)
    uint64_t bitBuf;  // the low bitCount bits are the next input bits; higher ones are zero
    uint32_t bitCount;
    unsigned char* out;              // next output byte
    unsigned char* outLimit;         // a symbol starts only while out <= outLimit
    const unsigned char* outLowest;  // the lowest byte a distance may reach
};

// Room a symbol started at outLimit may write into.
const uint32_t kOutSlack = 258 + 32;
// Input margin of the main loops; below it the careful loop runs on a copy.
const uint32_t kInMargin = 16;

enum class FastStop { Limit, EndOfBlock, Irregular };

using FastLoop = FastStop (*)(FastCursor& c, const uint32_t* lit, const uint32_t* dist);

FastStop fastLoopPortable(FastCursor& c, const uint32_t* lit, const uint32_t* dist);
// Needs BMI1 and BMI2. Only in the x86_64 build: the 32-bit programs stay
// small, and their 64-bit shifts gain little from it.
#if defined(__x86_64__)
FastStop fastLoopBmi2(FastCursor& c, const uint32_t* lit, const uint32_t* dist);
#endif
// Near the ends: outLimit is the end of the output, which nothing is
// written past, and in may point into a copy of the input's last bytes
// with zeros after inEnd. A symbol that does not fit or reads past inEnd
// is given back whole (Limit or Irregular).
FastStop carefulLoop(FastCursor& c, const uint32_t* lit, const uint32_t* dist);

// The fastest loop this processor runs.
FastLoop bestFastLoop();

}  // namespace inflate_fast
