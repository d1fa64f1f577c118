#include "compress/ZeeStream.h"

#include <new>

#include "compress/ZeeDeflateState.h"

namespace {
const int kNoFlush = 0;
const int kFinish = 4;
}  // namespace

ZeeStream::ZeeStream(int level, bool withAdler) : computeAdler(withAdler) {
    if (level < 0 || level > 9) level = 6;
    engine = new (std::nothrow) ZeeDeflateState(this, level);
    if (engine != nullptr && !engine->allocated()) {
        delete engine;
        engine = nullptr;
    }
}

ZeeStream::~ZeeStream() { delete engine; }

void ZeeStream::reset() {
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

void ZeeStream::setLevel(int level) {
    if (level < 0 || level > 9) level = 6;
    if (engine != nullptr) engine->setCompressorLevel(level);
}

bool ZeeStream::deflate(bool finish, bool& finished) {
    finished = false;
    const int flush = finish ? kFinish : kNoFlush;
    if (engine == nullptr) return false;
    if ((status == kFinished && !finish) || nextOut == nullptr || (nextIn == nullptr && availIn != 0) ||
        availOut == 0)
        return false;

    const int oldFlush = m_lastFlush;
    m_lastFlush = flush;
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
        ZeeDeflateState::BlockState bs = engine->compress(finish);
        if (bs == ZeeDeflateState::FinishStarted || bs == ZeeDeflateState::FinishDone) status = kFinished;
        if (bs == ZeeDeflateState::NeedMore || bs == ZeeDeflateState::FinishStarted) {
            if (availOut == 0) m_lastFlush = -1;
            return true;
        }
    }
    finished = finish && engine->pendingCount() == 0;
    return true;
}
