// The whole-buffer path of inflateWhole: blocks decoded straight into the
// sink's memory or a sliding scratch buffer by the loops of
// InflateFastLoop.h, with the block headers read by the same steps as the
// window loop's. Wherever the window loop would report something (an
// invalid code, a distance too far back, input that ends early) or memory
// runs short, the output moves into the window and the window loop goes
// on from exactly there; so every result is the window loop's own.
#include <cstring>

#include "base/Memory.h"
#include "compress/InflateSink.h"
#include "compress/Inflater.h"

using namespace inflate_fast;

namespace {

// For decoding a stream again in the window loop after the sink refused a
// window of the whole-buffer path: the windows the sink took before are
// dropped, and the question it refused gets the answer it gave.
class ReplaySink : public InflateSink {
public:
    ReplaySink(InflateSink& sink, uint64_t taken, bool answer, uint32_t space)
        : m_sink(sink), m_skip(taken), m_answer(answer), m_space(space) {}
    bool writeChunk(const void* data, uint32_t length, LogBase* log) override {
        if (m_skip == 0) return m_sink.writeChunk(data, length, log);
        m_skip -= length;
        return true;
    }
    bool spaceAvailable(uint32_t& bytes) override {
        if (m_skip > 0) {
            bytes = 0xFFFFFFFF;
            return true;
        }
        if (m_answered) return m_sink.spaceAvailable(bytes);
        m_answered = true;
        bytes = m_space;
        return m_answer;
    }
    bool isAborted() const override { return m_sink.isAborted(); }

private:
    InflateSink& m_sink;
    uint64_t m_skip;
    bool m_answer;
    uint32_t m_space;
    bool m_answered = false;
};

}  // namespace

bool Inflater::beginWholeBuffer(uint32_t length) {
    if (m_sink == nullptr) return false;
    m_replay = false;
    m_outDone = 0;
    m_wholeInLength = length;
    // Text deflates to about a third; more is asked for as it comes.
    const uint64_t guess = 4ull * length + kMinSpan;
    uint32_t granted = 0;
    unsigned char* span = m_sink->outputSpan(
        kMinSpan, guess < (1u << 30) ? static_cast<uint32_t>(guess) : 1u << 30, granted);
    if (span != nullptr && granted >= kMinSpan) {
        m_spanOutput = true;
        m_region = span;
        m_regionEnd = span + granted;
    } else {
        m_scratchSize = guess < kScratchSize ? static_cast<uint32_t>(guess) : kScratchSize;
        m_scratch = static_cast<unsigned char*>(qv::allocBytes(m_scratchSize));
        if (m_scratch == nullptr) return false;
        m_spanOutput = false;
        m_region = m_scratch;
        m_regionEnd = m_scratch + m_scratchSize;
    }
    m_out = m_committed = m_region;
    m_outLowest = m_region;
    return true;
}

void Inflater::endWholeBuffer() {
    qv::freeBytes(m_scratch);
    m_scratch = nullptr;
    m_whole = false;
}

// Passes the output before m_out to the sink in the windows the window
// loop flushes: whole windows, and when final the rest. A refused window
// is left to a replay in the window loop, which meets the refusal in the
// middle of the step that filled it; a refused rest is the final flush's.
bool Inflater::commitOutput(LogBase* log, bool final) {
    for (;;) {
        const uint32_t pending = static_cast<uint32_t>(m_out - m_committed);
        const uint32_t n = pending >= kWindowSize ? kWindowSize : final ? pending : 0;
        if (n == 0) return true;
        uint32_t space = 0;
        const bool ok = m_sink->spaceAvailable(space);
        if (!ok || space < n) {
            if (n < kWindowSize) return fail(InflateFault::SinkRefused, kFinalFlushRefused);
            m_replay = true;
            m_replayAnswer = ok;
            m_replaySpace = space;
            m_replaySkip = m_outDone;
            return false;
        }
        if (m_spanOutput)
            m_sink->commitSpan(n, log);
        else
            m_sink->writeChunk(m_committed, n, log);
        m_committed += n;
        m_outDone += n;
    }
}

bool Inflater::wholeFinish(LogBase* log) { return commitOutput(log, true); }

// Moves the output not yet passed on, and the history before it, into the
// window as the window loop keeps them, and leaves the rest to that loop.
// Only whole windows may have gone to the sink.
void Inflater::handOver() {
    const uint32_t pending = static_cast<uint32_t>(m_out - m_committed);
    const uint64_t total = m_outDone + pending;
    const uint32_t keep = total < kWindowSize ? static_cast<uint32_t>(total) : kWindowSize;
    std::memcpy(m_window + kWindowSize + pending - keep, m_out - keep, keep);
    m_wpos = kWindowSize + pending;
    m_flushStart = kWindowSize;
    m_windowEnd = 2 * kWindowSize;
    m_windowBase = m_outDone;
    m_whole = false;
    if (m_state == Mode::DynamicData && !m_windowTablesBuilt) {
        buildLiteralLengthTable();
        buildDistanceTable();
        m_windowTablesBuilt = true;
    }
}

// Makes room after m_out: the scratch buffer slides down to the last
// window's worth of output; a sink gives a new span after the windows it
// has taken, and the bytes not yet passed on move there. False: the
// window loop goes on (or a refused window waits for the replay).
bool Inflater::wholeRoom(LogBase* log) {
    if (!commitOutput(log, false)) return false;
    const uint32_t pending = static_cast<uint32_t>(m_out - m_committed);
    const uint64_t total = m_outDone + pending;
    const uint32_t keep = total < kWindowSize ? static_cast<uint32_t>(total) : kWindowSize;
    if (!m_spanOutput) {
        std::memmove(m_scratch, m_out - keep, keep);
        m_out = m_scratch + keep;
        m_committed = m_out - pending;
        m_outLowest = m_scratch;
        m_region = m_scratch;
        m_regionEnd = m_scratch + m_scratchSize;
        return true;
    }
    handOver();
    // Ask for about as much again as has come so far.
    const uint64_t guess = m_outDone + 4ull * m_wholeInLength + kMinSpan;
    uint32_t granted = 0;
    unsigned char* span = m_sink->outputSpan(
        pending + kMinSpan, guess < (1u << 30) ? static_cast<uint32_t>(guess) : 1u << 30, granted);
    if (span == nullptr || granted < pending + kMinSpan) return false;
    std::memcpy(span, m_window + kWindowSize, pending);
    m_region = m_committed = span;
    m_regionEnd = span + granted;
    m_out = span + pending;
    // What the sink took lies before the span.
    m_outLowest = m_out - keep;
    m_whole = true;
    return true;
}

bool Inflater::wholeStoredData(LogBase* log) {
    m_progressMarker = 13;
    while (m_storedRemaining > 0) {
        if (m_out == m_regionEnd && !wholeRoom(log)) return !m_replay;
        if (m_bitCount >= 8) {
            *m_out++ = static_cast<unsigned char>(m_bitBuf);
            m_bitBuf >>= 8;
            m_bitCount -= 8;
            m_storedRemaining--;
            continue;
        }
        m_bitBuf = 0;
        if (m_in == m_inEnd) {
            // The window loop reports the end of the input.
            if (!commitOutput(log, false)) return false;
            handOver();
            return true;
        }
        uint32_t n = m_storedRemaining;
        if (n > static_cast<uint32_t>(m_inEnd - m_in)) n = static_cast<uint32_t>(m_inEnd - m_in);
        if (n > static_cast<uint32_t>(m_regionEnd - m_out))
            n = static_cast<uint32_t>(m_regionEnd - m_out);
        std::memcpy(m_out, m_in, n);
        m_in += n;
        m_out += n;
        m_storedRemaining -= n;
    }
    m_state = Mode::BlockHeader;
    return true;
}

bool Inflater::wholeBlockData(LogBase* log) {
    m_dataBlockFixed = m_state == Mode::FixedData;
    m_progressMarker = m_dataBlockFixed ? 14 : 20;
    // The loops refill from a count of at most 56.
    while (m_bitCount > 56) {
        m_in--;
        m_bitCount -= 8;
        m_bitBuf &= (1ull << m_bitCount) - 1;
    }
    for (;;) {
        FastCursor c;
        c.bitBuf = m_bitBuf;
        c.bitCount = m_bitCount;
        c.out = m_out;
        c.outLowest = m_outLowest;
        const size_t room = static_cast<size_t>(m_regionEnd - m_out);
        const size_t inLeft = static_cast<size_t>(m_inEnd - m_in);
        // The input's last bytes, from the first that holds buffered bits,
        // with zeros after them.
        unsigned char tail[64];
        const unsigned char* tailFrom = nullptr;
        if (inLeft >= kInMargin) {
            c.in = m_in;
            c.inLimit = m_inEnd - kInMargin;
            c.inEnd = m_inEnd;
        } else {
            tailFrom = m_in - (m_bitCount + 7) / 8;
            const size_t n = static_cast<size_t>(m_inEnd - tailFrom);
            std::memcpy(tail, tailFrom, n);
            std::memset(tail + n, 0, sizeof tail - n);
            c.in = tail + (m_in - tailFrom);
            c.inLimit = tail + sizeof tail - kInMargin;
            c.inEnd = tail + n;
        }
        FastStop stop;
        const bool careful = room <= kOutSlack || tailFrom != nullptr;
        if (!careful) {
            c.outLimit = m_regionEnd - kOutSlack;
            stop = m_fastLoop(c, m_fastLit, m_fastDist);
        } else {
            c.outLimit = m_regionEnd;
            stop = carefulLoop(c, m_fastLit, m_fastDist);
        }
        const unsigned char* in = tailFrom != nullptr ? tailFrom + (c.in - tail) : c.in;
        uint32_t bc = c.bitCount;
        // Bytes of zeros loaded after the input go back.
        while (in > m_inEnd) {
            in--;
            bc -= 8;
        }
        const bool progress = c.out != m_out || in != m_in || bc != m_bitCount;
        m_in = in;
        m_bitBuf = c.bitBuf & ((1ull << bc) - 1);
        m_bitCount = bc;
        m_out = c.out;
        if (stop == FastStop::EndOfBlock) {
            m_state = Mode::BlockHeader;
            return true;
        }
        if (stop == FastStop::Irregular) {
            if (!commitOutput(log, false)) return false;
            handOver();
            return true;
        }
        if (careful && !progress && !wholeRoom(log)) return !m_replay;
    }
}

void Inflater::replayThroughWindow(LogBase* log, bool verbose) {
    ReplaySink replay(*m_sink, m_replaySkip, m_replayAnswer, m_replaySpace);
    InflateSink* const sink = m_sink;
    m_sink = &replay;
    m_whole = false;
    m_replay = false;
    m_state = Mode::BlockHeader;
    m_storedRemaining = 0;
    m_lastBlock = false;
    m_fault = InflateFault::None;
    m_resultCode = kNoResult;
    m_progressMarker = 0;
    m_in = m_inStart;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_wpos = m_flushStart = kWindowSize;
    m_windowEnd = 2 * kWindowSize;
    m_windowBase = 0;
    decodeSteps(log, verbose);
    m_sink = sink;
}
