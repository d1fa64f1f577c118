/*
 * Wraps a DeflateEngine in a stream interface over caller-set input and output windows. The
 * constructor clamps the level and discards an engine whose buffers failed. reset clears the
 * counters and windows. deflate checks the windows, sends any pending output first, then runs the
 * engine's compressor, using m_lastFlush to tell whether a call can make progress.
 */
#include "compress/Deflater.h"

#include <new>

#include "compress/DeflateEngine.h"

namespace {
const int kNoFlush = 0;
const int kFinish = 4;
}  // namespace

Deflater::Deflater(int level, bool withAdler) : computeAdler(withAdler) {
    if (level < 0 || level > 9) level = 6;
    engine = new (std::nothrow) DeflateEngine(this, level);
    // An engine without its buffers is deleted, so every later deflate call sees null and returns
    // false.
    if (engine != nullptr && !engine->allocated()) {
        delete engine;
        engine = nullptr;
    }
}

Deflater::~Deflater() { delete engine; }

void Deflater::reset() {
    status = kBusy;
    adler = 1;
    nextIn = nullptr;
    availIn = 0;
    totalIn = 0;
    nextOut = nullptr;
    availOut = 0;
    totalOut = 0;
    m_lastFlush = 0;
    if (engine != nullptr) engine->reset();
}

void Deflater::setLevel(int level) {
    if (level < 0 || level > 9) level = 6;
    if (engine != nullptr) engine->setCompressorLevel(level);
}

bool Deflater::deflate(bool finish, bool& finished) {
    finished = false;
    const int flush = finish ? kFinish : kNoFlush;
    if (engine == nullptr) return false;
    if ((status == kFinished && !finish) || nextOut == nullptr ||
        (nextIn == nullptr && availIn != 0) || availOut == 0)
        return false;

    const int oldFlush = m_lastFlush;
    m_lastFlush = flush;
    // Output left from an earlier call goes out before new input is compressed. If it fills the
    // window, -1 lets the next call proceed even with no input, since 0 <= -1 fails.
    if (engine->pendingCount() != 0) {
        engine->flushPending();
        if (availOut == 0) {
            m_lastFlush = -1;
            return true;
        }
    } else if (availIn == 0 && flush <= oldFlush && !finish) {
        return false;
    }
    if (status == kFinished && availIn != 0) return false;

    if (availIn != 0 || engine->lookahead() != 0 || (flush != kNoFlush && status != kFinished)) {
        DeflateEngine::BlockState bs = engine->compress(finish);
        if (bs == DeflateEngine::FinishStarted || bs == DeflateEngine::FinishDone)
            status = kFinished;
        if (bs == DeflateEngine::NeedMore || bs == DeflateEngine::FinishStarted) {
            if (availOut == 0) m_lastFlush = -1;
            return true;
        }
    }
    // finished is set only by a finish call that left no pending output.
    finished = finish && engine->pendingCount() == 0;
    return true;
}
