#pragma once
#include <cstdint>

class DeflateEngine;

// Compresses bytes into a raw deflate stream (RFC 1951, no zlib or gzip
// framing). The caller points the input and output windows at its buffers
// and calls deflate until the input is consumed, then once more (or until
// finished) with finish set.
class Deflater {
public:
    static constexpr int32_t kBusy = 113;
    static constexpr int32_t kFinished = 666;

    // Level 0 writes stored blocks only, 1-3 match greedily, 4-9 lazily.
    Deflater(int level, bool withAdler);
    virtual ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Ready for a new stream, as if newly made with the same level, keeping
    // the engine's buffers (about 400 KB) for it.
    void reset();

    // Levels outside 0..9 become 6. Chooses the compressor; the match limits
    // stay those of construction, so pass the same level to both.
    void setLevel(int level);

    // Compresses from the input window into the output window. False when
    // no progress is possible or the call is not allowed (see the source).
    // finished is set once a finish call has emitted everything.
    bool deflate(bool finish, bool& finished);

    int32_t status = kBusy;
    DeflateEngine* engine = nullptr;  // null when its buffers could not be allocated
    bool computeAdler;
    uint32_t adler = 1;
    const unsigned char* nextIn = nullptr;
    uint32_t availIn = 0;
    uint32_t totalIn = 0;
    unsigned char* nextOut = nullptr;
    uint32_t availOut = 0;
    uint32_t totalOut = 0;

private:
    int m_lastFlush = 0;  // 0 none, 4 finish, -1 output window filled
};
