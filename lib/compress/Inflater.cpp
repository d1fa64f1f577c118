/*
 * Decodes a deflate stream one step at a time, and runStep chooses each step by m_state: a block
 * header, a stored block's header and bytes, the fixed tables' setup, a dynamic header with its
 * tables, or a data block's symbols. inflateWhole runs the steps over one buffer in memory and
 * hands them to the whole-buffer path when it can. inflateFromSource runs them over chunks that
 * refillSource pulls into a sliding source buffer. Bits wait least significant first in m_bitBuf,
 * filled by fillBits. Output collects in a window of history that flushWindow passes to the sink
 * as each window fills, and faults go through fail.
 */
#include "compress/Inflater.h"

#include <new>

#include <cstring>

#include "base/Memory.h"
#include "compress/InflateCopy.h"
#include "compress/InflateSink.h"
#include "compress/InflateSource.h"
#include "log/LogBase.h"

using namespace inflate_tables;
using inflate_copy::load64;

namespace {

// Whole bytes up to at least 56 bits (from at most 56) in one load of the
// 8 bytes at in.
inline void loadWholeBytes(const unsigned char*& in, uint64_t& bb, uint32_t& bc) {
    // take is the number of bytes that fit without passing 63 bits: from bc 10 take is 6 and bc
    // becomes 58, and from 56 it is 0. The load reads 8 bytes, so callers first check that 8
    // remain.
    const uint32_t take = (63 - bc) >> 3;
    bb |= load64(in) << bc;
    in += take;
    bc += 8 * take;
    // Clears the loaded bits above bc, which belong to bytes not counted as taken.
    bb &= (1ull << bc) - 1;
}

// The order in which a dynamic header lists the 19 lengths of the code-length code.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

// The window needs no clearing: no distance may reach before the output.
Inflater::Inflater() : m_fastLoop(inflate_fast::bestFastLoop()) {
    // Both shared tables are built here, once per process, so no stream meets their first build
    // partway through.
    fixedTables();
    inflate_fast::fixedFastTables();
}

void Inflater::restart() {
    const InflatePath path = m_path;
    // Nothing is held between streams (the scratch and source buffers are
    // freed where each stream ends), so the object is simply made anew.
    this->~Inflater();
    // The constructor picks the best fast loop; setPath then restores the path chosen before.
    new (this) Inflater;
    setPath(path);
}

void Inflater::setPath(InflatePath path) {
    m_path = path;
    m_fastLoop = path == InflatePath::FastPortable ? inflate_fast::fastLoopPortable
                                                   : inflate_fast::bestFastLoop();
}

void Inflater::useFastTables(const uint32_t* lit, const uint32_t* dist) {
    m_fastLit = lit;
    m_fastDist = dist;
}

bool Inflater::buildFastTables(LogBase* log) {
    // Builds the whole-buffer loop's tables from the counts dynamicHeader took; the distance
    // lengths follow the hlit literal/length lengths in m_lengths.
    if (inflate_fast::buildLiteralTable(m_lengths, m_hlit, m_litCounts, m_fastTables.lit) &&
        inflate_fast::buildDistanceTable(m_lengths + m_hlit, m_hdist, m_distCounts,
                                         m_fastTables.dist)) {
        useFastTables(m_fastTables.lit, m_fastTables.dist);
        return true;
    }
    // The tables have room for every code; should one not fit, the window
    // loop decodes.
    return withoutFastTables(log);
}

// The window loop decodes the block symbol by symbol.
bool Inflater::withoutFastTables(LogBase* log) {
    // With null tables windowSymbols returns at once, so the block goes symbol by symbol through
    // slowSymbol.
    useFastTables(nullptr, nullptr);
    if (!m_whole) return true;
    // In the whole-buffer path the block moves to the window loop; a refused window returns false
    // with the replay flagged.
    if (!commitOutput(log, false)) return false;
    handOver();
    return true;
}

void Inflater::setSink(InflateSink* sink) {
    m_sink = sink;
    // Bits held from a previous stream are dropped along with the old sink.
    m_bitCount = 0;
    m_bitBuf = 0;
}

const char* Inflater::faultText(InflateFault fault) {
    switch (fault) {
    case InflateFault::None: return "No error.";
    case InflateFault::InputEnded: return "Deflate data ended before its final block.";
    case InflateFault::BadBlockType: return "Invalid deflate block type.";
    case InflateFault::BadStoredLength: return "Stored block length does not match its complement.";
    case InflateFault::BadTable: return "Invalid Huffman code table in deflate data.";
    case InflateFault::InvalidCode: return "Invalid Huffman code in deflate data.";
    case InflateFault::DistanceTooFar:
        return "Deflate distance reaches before the start of the output.";
    case InflateFault::SinkRefused: return "Output refused decoded data.";
    case InflateFault::Aborted: return "Inflate aborted by application event callback.";
    }
    return "Unknown inflate error.";
}

// Always returns false, so callers can return its result directly.
bool Inflater::fail(InflateFault fault, ResultCode code) {
    m_fault = fault;
    m_resultCode = code;
    return false;
}

// ---- Bit input ------------------------------------------------------------

bool Inflater::moreInput() {
    // Only a data source can supply more input; the result is true when the refill left unread
    // bytes.
    if (m_source == nullptr || m_sourceEnded) return false;
    refillSource(m_sourceLog, m_sourceVerbose, nullptr);
    return m_in < m_inEnd;
}

void Inflater::fillBits() {
    // With 8 bytes ahead, one load tops the buffer up to at least 56 bits. Nearer the end, bytes
    // go in one at a time, pulling from the source when the buffer runs dry, until more than 56
    // bits are held or nothing more comes.
    if (m_inEnd - m_in >= 8 && m_bitCount <= 56) {
        loadWholeBytes(m_in, m_bitBuf, m_bitCount);
        return;
    }
    while (m_bitCount <= 56) {
        if (m_in == m_inEnd && !moreInput()) return;
        m_bitBuf |= static_cast<uint64_t>(*m_in++) << m_bitCount;
        m_bitCount += 8;
    }
}

bool Inflater::getBits(uint32_t n, uint32_t& value) {
    if (m_bitCount < n) fillBits();
    // Too few bits consume nothing, so the caller can still see how many remain.
    if (m_bitCount < n) return false;
    value = static_cast<uint32_t>(m_bitBuf & ((1ull << n) - 1));
    m_bitBuf >>= n;
    m_bitCount -= n;
    return true;
}

Inflater::SlowDecode Inflater::decodeSlow(const InflateEntry* table, uint32_t rootBits,
                                          InflateEntry& out) {
    // Bits missing at the input's end read as zeros in the lookup; the entry's own bit count then
    // tells whether the code was really there, so a short code near the end still decodes.
    if (m_bitCount < 32) fillBits();
    InflateEntry e = table[m_bitBuf & ((1ull << rootBits) - 1)];
    if (isLink(e.op)) {
        if (e.bits > m_bitCount) return SlowDecode::InputEnded;
        m_bitBuf >>= e.bits;
        m_bitCount -= e.bits;
        // The link's root bits are consumed first; the link's op minus kOpLinkBase bits then index
        // its sub-table.
        e = table[e.val + (m_bitBuf & ((1ull << (e.op - kOpLinkBase)) - 1))];
    }
    if (e.bits > m_bitCount) return SlowDecode::InputEnded;
    // The length check comes first: an invalid entry wider than the bits left reports the input's
    // end, not an invalid code.
    if (e.op == kOpInvalid) return SlowDecode::InvalidCode;
    m_bitBuf >>= e.bits;
    m_bitCount -= e.bits;
    out = e;
    return SlowDecode::Decoded;
}

uint64_t Inflater::bitsConsumed() const {
    // Counts the bytes consumed since the stream's start, times 8, minus the bits still buffered;
    // refills counted the bytes before m_inStart into m_inDiscarded.
    return (m_inDiscarded + static_cast<uint64_t>(m_in - m_inStart)) * 8 - m_bitCount;
}

// Moves the unread bytes to the front of the buffer and fills the rest
// from the source.
bool Inflater::refillSource(LogBase* log, bool verbose, const char* note) {
    if (verbose && note != nullptr && log != nullptr) log->logInfo(note);
    // Unread bytes move to the front of the buffer; m_inDiscarded keeps bitsConsumed counting from
    // the stream's start.
    const uint32_t keep = static_cast<uint32_t>(m_inEnd - m_in);
    std::memmove(m_sourceBuf, m_in, keep);
    m_inDiscarded += static_cast<uint64_t>(m_in - m_sourceBuf);
    m_in = m_sourceBuf;
    m_inEnd = m_sourceBuf + keep;
    // An ended source is not asked again, but the buffer is still compacted.
    if (m_sourceEnded) return true;
    const uint32_t want = kInputBufferSize - keep;
    uint32_t got = 0;
    bool ok = m_source->getNextChunk(m_sourceBuf + keep, want, &got, log);
    if (got > want) got = want;
    // Any failure or short read ends the source, so a read that returns fewer bytes than asked is
    // the last one.
    if (!ok || got < want) m_sourceEnded = true;
    m_inEnd += got;
    m_sourceTotal += got;
    return true;
}

void Inflater::refillIfLow(LogBase* log, bool verbose, uint32_t after, const char* note) {
    // Refills only after more than after bytes of the buffer have been consumed, and never for
    // inflateWhole, which has no source.
    if (m_source != nullptr && !m_sourceEnded && static_cast<uint32_t>(m_in - m_inStart) > after)
        refillSource(log, verbose, note);
}

// ---- Output -------------------------------------------------------------

bool Inflater::flushWindow(LogBase* log) {
    // n is what was written since the last flush; the sink must report room for all of it, or the
    // stream fails as refused.
    const uint32_t n = m_wpos - m_flushStart;
    if (n > 0) {
        uint32_t space = 0;
        if (m_sink == nullptr || !m_sink->spaceAvailable(space) || space < n)
            return fail(InflateFault::SinkRefused, kNoResult);
        m_sink->writeChunk(m_window + m_flushStart, n, log);
        // Abort is checked only for data-source streams.
        if (m_source != nullptr && m_sink->isAborted())
            return fail(InflateFault::Aborted, kResultAborted);
    }
    // A full window extends the output into the next one. At kBufferEnd the last window moves to
    // the front as history and m_windowBase grows by kBufferEnd - kWindowSize, so m_windowBase +
    // m_wpos - kWindowSize, the output so far, keeps its value.
    if (m_wpos == m_windowEnd) {
        m_windowEnd += kWindowSize;
        if (m_wpos == kBufferEnd) {
            std::memcpy(m_window, m_window + kBufferEnd - kWindowSize, kWindowSize);
            m_wpos = kWindowSize;
            m_windowEnd = 2 * kWindowSize;
            m_windowBase += kBufferEnd - kWindowSize;
        }
    }
    m_flushStart = m_wpos;
    return true;
}

bool Inflater::finalFlush(LogBase* log) {
    if (flushWindow(log)) return true;
    // A refusal here gets the final flush's own code; an abort keeps kResultAborted.
    if (m_fault == InflateFault::SinkRefused) m_resultCode = kFinalFlushRefused;
    return false;
}

// ---- Blocks -------------------------------------------------------------

bool Inflater::blockHeader(LogBase* log, bool verbose) {
    uint32_t v = 0;
    if (!getBits(3, v)) {
        // getBits consumes nothing on failure, so zero bits buffered means the input ended where a
        // header should start, and one or two bits mean it ended inside one.
        const ResultCode code = m_bitCount == 0 ? kHeaderEndedBeforeFinal : kHeaderEndedBeforeType;
        if (verbose && log != nullptr && m_source == nullptr)
            log->logInfo(code == kHeaderEndedBeforeFinal ? "return_1" : "return_2");
        return fail(InflateFault::InputEnded, code);
    }
    // Bit 0 marks the final block. Bits 1-2 hold the type, whose value becomes the next mode
    // directly, and 3 is reserved.
    m_lastBlock = (v & 1) != 0;
    const int32_t type = static_cast<int32_t>(v >> 1);
    if (type == 3) {
        if (verbose && log != nullptr) {
            if (m_source == nullptr) {
                log->logDataInt("inflateBuffer_blockType", type);
                log->logInfo("return_3");
            } else {
                log->logDataInt("unexpectedBlockType", type);
            }
        }
        return fail(InflateFault::BadBlockType, kHeaderBadType);
    }
    m_state = static_cast<Mode>(type);
    return true;
}

bool Inflater::storedHeader() {
    m_progressMarker = 3;
    // Buffered bits are always whole bytes plus the unread rest of one byte, so m_bitCount & 7
    // drops that rest to reach the byte boundary.
    const uint32_t skip = m_bitCount & 7;
    m_bitBuf >>= skip;
    m_bitCount -= skip;
    m_progressMarker = 4;
    uint32_t len = 0, nlen = 0;
    if (!getBits(16, len) || !getBits(16, nlen))
        return fail(InflateFault::InputEnded, kStoredHeaderEnded);
    // NLEN must be LEN's ones' complement: LEN 5 needs NLEN 0xFFFA.
    if (len != (~nlen & 0xFFFF)) return fail(InflateFault::BadStoredLength, kStoredLengthMismatch);
    m_storedRemaining = len;
    m_state = Mode::StoredData;
    return true;
}

bool Inflater::storedData(LogBase* log) {
    m_progressMarker = 13;
    while (m_storedRemaining > 0) {
        // Whole bytes already in the bit buffer come first, in stream order; only after them are
        // bytes copied straight from the input.
        if (m_bitCount >= 8) {
            m_window[m_wpos++] = static_cast<unsigned char>(m_bitBuf);
            m_bitBuf >>= 8;
            m_bitCount -= 8;
            m_storedRemaining--;
        } else {
            m_bitBuf = 0;  // drop bits read ahead: the bytes are copied directly
            if (m_in == m_inEnd && !moreInput())
                return fail(InflateFault::InputEnded, kStoredDataEnded);
            uint32_t n = m_storedRemaining;
            if (n > static_cast<uint32_t>(m_inEnd - m_in))
                n = static_cast<uint32_t>(m_inEnd - m_in);
            // Each copy stays inside the current window, so the flush below runs as the window
            // fills.
            if (n > m_windowEnd - m_wpos) n = m_windowEnd - m_wpos;
            std::memcpy(m_window + m_wpos, m_in, n);
            m_in += n;
            m_wpos += n;
            m_storedRemaining -= n;
        }
        if (m_wpos == m_windowEnd && !flushWindow(log)) {
            if (m_resultCode == kNoResult) m_resultCode = kStoredSinkRefused;
            return false;
        }
    }
    m_state = Mode::BlockHeader;
    return true;
}

BuildResult Inflater::buildLiteralLengthTable() {
    // kLitBits is the wanted root width; the builder narrows m_litBits when the longest length is
    // shorter.
    m_litBits = kLitBits;
    return buildDecodingTable(m_lengths, m_hlit, 257, kLengthBase, kLengthExtra, m_litTable,
                              kLitTableSize, m_litBits);
}

BuildResult Inflater::buildDistanceTable() {
    m_distBits = kDistBits;
    return buildDecodingTable(m_lengths + m_hlit, m_hdist, 0, kDistBase, kDistExtra, m_distTable,
                              kDistTableSize, m_distBits);
}

// Reads the hlit + hdist code lengths with the code-length code's table
// (complete, so without links). The bits are held in registers; refills
// come where decodeSlow and getBits would make them: before a symbol when
// fewer than 32 bits are held, before repeat bits when too few are.
bool Inflater::readCodeLengths(const InflateEntry* table, uint32_t tableBits) {
    const uint32_t total = m_hlit + m_hdist;
    const uint64_t mask = (1ull << tableBits) - 1;
    uint32_t* const lengths = m_lengths;
    const unsigned char* in = m_in;
    uint64_t bb = m_bitBuf;
    uint32_t bc = m_bitCount;
    // Writes the register copies back; this runs before each exit and before fillBits, which works
    // on the members.
    auto store = [&] {
        m_in = in;
        m_bitBuf = bb;
        m_bitCount = bc;
    };
    // As fillBits: in place while 8 bytes are left, else through it.
    auto refill = [&] {
        if (m_inEnd - in >= 8) {
            loadWholeBytes(in, bb, bc);
            return;
        }
        store();
        fillBits();
        in = m_in;
        bb = m_bitBuf;
        bc = m_bitCount;
    };
    auto failWith = [&](InflateFault fault, ResultCode code) {
        store();
        return fail(fault, code);
    };
    // The last length given, used by symbol 16; it starts at 0, and symbols 17 and 18 set it to 0.
    uint32_t prev = 0;
    for (uint32_t i = 0; i < total;) {
        if (bc < 32) refill();
        const InflateEntry e = table[bb & mask];
        // Fewer bits left than the entry needs means the input ended. An all-zero code-length list
        // leaves one invalid entry read with zero bits, which is reported as an invalid code.
        if (e.bits > bc) return failWith(InflateFault::InputEnded, kCodeLengthSymbolBad);
        if (e.op == kOpInvalid) return failWith(InflateFault::InvalidCode, kCodeLengthSymbolBad);
        bb >>= e.bits;
        bc -= e.bits;
        const uint32_t sym = e.val;
        if (sym < 16) {
            lengths[i++] = prev = sym;
            continue;
        }
        // 16 repeats the last length 3-6 times, 17 and 18 give 3-10 and
        // 11-138 zeros.
        const uint32_t n = sym == 16 ? 2 : sym == 17 ? 3 : 7;
        m_progressMarker = sym == 16 ? 9 : 10;
        if (bc < n) {
            refill();
            if (bc < n)
                return failWith(InflateFault::InputEnded, sym == 16   ? kRepeatBitsEnded
                                                          : sym == 17 ? kShortZerosBitsEnded
                                                                      : kLongZerosBitsEnded);
        }
        // Symbol 18 with extra value 5 gives 11 + 5 = 16 zeros.
        const uint32_t rep = (sym == 18 ? 11 : 3) + static_cast<uint32_t>(bb & ((1u << n) - 1));
        bb >>= n;
        bc -= n;
        // A run may cross from the literal/length lengths into the distance lengths, since they
        // form one list, but it may not pass the list's end.
        if (i + rep > total)
            return failWith(InflateFault::BadTable, sym == 16   ? kRepeatPastList
                                                    : sym == 17 ? kShortZerosPastList
                                                                : kLongZerosPastList);
        const uint32_t fill = sym == 16 ? prev : 0;
        prev = fill;
        for (const uint32_t stop = i + rep; i < stop; i++) lengths[i] = fill;
    }
    store();
    return true;
}

bool Inflater::dynamicHeader() {
    m_progressMarker = 5;
    uint32_t v = 0;
    if (!getBits(5, v)) return fail(InflateFault::InputEnded, kDynamicEndedBeforeHlit);
    // HLIT gives 257-288 literal/length lengths, HDIST 1-32 distance lengths and HCLEN 4-19
    // code-length lengths.
    m_hlit = 257 + v;
    if (!getBits(5, v)) return fail(InflateFault::InputEnded, kDynamicEndedBeforeHdist);
    m_hdist = 1 + v;
    if (!getBits(4, v)) return fail(InflateFault::InputEnded, kDynamicEndedBeforeHclen);
    m_hclen = 4 + v;

    m_progressMarker = 6;
    // Lengths the header does not send stay zero.
    for (uint32_t i = 0; i < 19; i++) m_lengths[i] = 0;
    for (uint32_t i = 0; i < m_hclen; i++) {
        if (!getBits(3, v)) return fail(InflateFault::InputEnded, kCodeLengthLengthsEnded);
        m_lengths[kCodeLengthOrder[i]] = v;
    }
    m_progressMarker = 7;
    // The code-length table is needed only until the distance table is built.
    InflateEntry* clTable = m_distTable;
    // Seven bits cover the longest code-length code that 3-bit lengths allow, so this table needs
    // no links; it borrows the distance table's storage.
    uint32_t clBits = 7;
    BuildResult r =
        buildDecodingTable(m_lengths, 19, 19, nullptr, nullptr, clTable, kDistTableSize, clBits);
    // The code-length code must be complete, though a lone code of length 1 counts as complete.
    if (r != Complete) return fail(InflateFault::BadTable, kCodeLengthCodeIncomplete);

    m_progressMarker = 8;
    if (!readCodeLengths(clTable, clBits)) return false;

    m_progressMarker = 11;
    // The counts serve codeShape here and buildFastTables after this step.
    countLengthQuarters(m_lengths, m_hlit, m_litCounts);
    countLengthQuarters(m_lengths + m_hlit, m_hdist, m_distCounts);
    // The whole-buffer loop has tables of its own: the window loop's are
    // built only if that loop takes the block over, and until then their
    // building's verdict stands in for them.
    m_windowTablesBuilt = !m_whole;
    r = m_whole ? codeShape(m_litCounts, kLitBits, kLitTableSize) : buildLiteralLengthTable();
    if (r == InternalError) m_internalError = true;
    // The literal/length code must be complete. The distance code may be incomplete, and its
    // unassigned codes then decode as invalid.
    if (r != Complete) return fail(InflateFault::BadTable, kLiteralLengthCodeBad);
    m_progressMarker = 12;
    r = m_whole ? codeShape(m_distCounts, kDistBits, kDistTableSize) : buildDistanceTable();
    if (r == InternalError) m_internalError = true;
    if (r == OverSubscribed || r == InternalError)
        return fail(InflateFault::BadTable, kLiteralLengthCodeBad);
    // In the whole-buffer path these tables are still unbuilt; handOver builds them before the
    // window loop reads them.
    m_lit = m_litTable;
    m_dist = m_distTable;
    m_state = Mode::DynamicData;
    return true;
}

// Decodes symbols with the whole-buffer loop while it has room in the
// window and input ahead (in the data-source loop, up to the emergency
// refill); it stops before anything it does not decode plainly, which
// slowSymbol then decodes and reports. The bytes holding the buffered bits
// must still lie in the input buffer (a refill moves them away), since
// the loop may step back to them.
void Inflater::windowSymbols(bool& endOfBlock) {
    // Needs fast tables and at least kOutSlack bytes of room left in the current window.
    if (m_fastLit == nullptr || m_wpos > m_windowEnd - inflate_fast::kOutSlack) return;
    if (m_inEnd - m_in < static_cast<ptrdiff_t>(inflate_fast::kInMargin)) return;
    // Right after a refill m_in is m_inStart, so with bits buffered the loop waits until
    // slowSymbol has read past the bytes that held them.
    if (m_in - m_inStart < static_cast<ptrdiff_t>((m_bitCount + 7) / 8)) return;
    inflate_fast::FastCursor c;
    c.inLimit = m_inEnd - inflate_fast::kInMargin;
    // With a data source the loop stops at the emergency refill point, so blockData's refill runs
    // before the loop reads further.
    if (m_source != nullptr && m_inStart + kEmergencyRefillAfter < c.inLimit)
        c.inLimit = m_inStart + kEmergencyRefillAfter;
    // The loop refills from a count of at most 56.
    while (m_bitCount > 56) {
        // Steps back whole bytes and clears their bits: 60 bits become 52, with m_in one byte
        // earlier.
        m_in--;
        m_bitCount -= 8;
        m_bitBuf &= (1ull << m_bitCount) - 1;
    }
    // Past the input limit the fast loop does not run, and slowSymbol decodes instead.
    if (m_in > c.inLimit) return;
    c.in = m_in;
    c.inEnd = m_inEnd;
    c.bitBuf = m_bitBuf;
    c.bitCount = m_bitCount;
    c.out = m_window + m_wpos;
    c.outLimit = m_window + m_windowEnd - inflate_fast::kOutSlack;
    // Nothing before the first byte of the output.
    c.outLowest = m_window + (m_windowBase == 0 ? kWindowSize : 0);
    // Any stop other than end of block is left for slowSymbol, which decodes that symbol again and
    // reports any fault.
    endOfBlock = m_fastLoop(c, m_fastLit, m_fastDist) == inflate_fast::FastStop::EndOfBlock;
    m_in = c.in;
    m_bitBuf = c.bitBuf;
    m_bitCount = c.bitCount;
    m_wpos = static_cast<uint32_t>(c.out - m_window);
}

bool Inflater::slowSymbol(LogBase* log, bool& endOfBlock) {
    const bool fixed = m_dataBlockFixed;
    InflateEntry e;
    // Decodes through the window loop's tables, either the shared fixed ones or this block's own.
    SlowDecode r = decodeSlow(m_lit, m_litBits, e);
    if (r == SlowDecode::InputEnded)
        return fail(InflateFault::InputEnded, fixed ? kFixedLiteralEnded : kDynamicLiteralEnded);
    if (r == SlowDecode::InvalidCode)
        return fail(InflateFault::InvalidCode,
                    fixed ? kFixedInvalidLiteral : kDynamicInvalidLiteral);
    if (e.op == kOpLiteral) {
        m_window[m_wpos++] = static_cast<unsigned char>(e.val);
        if (m_wpos == m_windowEnd && !flushWindow(log)) {
            if (m_resultCode == kNoResult)
                m_resultCode = fixed ? kFixedLiteralSinkRefused : kDynamicSinkRefused;
            return false;
        }
        return true;
    }
    if (e.op == kOpEndOfBlock) {
        endOfBlock = true;
        return true;
    }
    // A valid length has 0-5 extra bits, so any larger op is invalid.
    if (e.op > 13)
        return fail(InflateFault::InvalidCode,
                    fixed ? kFixedInvalidLiteral : kDynamicInvalidLiteral);
    uint32_t v = 0;
    if (!getBits(e.op, v))
        return fail(InflateFault::InputEnded,
                    fixed ? kFixedLengthBitsEnded : kDynamicLengthBitsEnded);
    // Symbol 270 has base 23 and two extra bits, so the length is 23-26.
    uint32_t len = e.val + v;
    InflateEntry d;
    r = decodeSlow(m_dist, m_distBits, d);
    const ResultCode invalidDistance = fixed ? kFixedInvalidDistance : kDynamicInvalidDistance;
    if (r == SlowDecode::InputEnded)
        return fail(InflateFault::InputEnded, fixed ? kFixedDistanceEnded : kDynamicDistanceEnded);
    if (r == SlowDecode::InvalidCode || d.op > 13)
        return fail(InflateFault::InvalidCode, invalidDistance);
    if (!getBits(d.op, v))
        return fail(InflateFault::InputEnded,
                    fixed ? kFixedDistanceBitsEnded : kDynamicDistanceBitsEnded);
    const uint32_t dd = d.val + v;
    // The distance may reach back at most to the first byte of output, and the output so far is
    // m_windowBase + m_wpos - kWindowSize.
    if (dd > m_windowBase + (m_wpos - kWindowSize))
        return fail(InflateFault::DistanceTooFar, invalidDistance);
    uint32_t src = m_wpos - dd;
    // The copy goes byte by byte, so a distance shorter than the length repeats bytes just
    // written: distance 1 with length 5 writes the last byte five times.
    while (len-- > 0) {
        m_window[m_wpos++] = m_window[src++];
        if (m_wpos == m_windowEnd) {
            const uint32_t filled = m_wpos;
            if (!flushWindow(log)) {
                if (m_resultCode == kNoResult)
                    m_resultCode = fixed ? kFixedCopySinkRefused : kDynamicSinkRefused;
                return false;
            }
            // filled - m_wpos is 0 unless the flush slid the buffer; then it is kBufferEnd -
            // kWindowSize.
            src -= filled - m_wpos;  // the history moved to the front
        }
    }
    return true;
}

bool Inflater::blockData(LogBase* log) {
    m_dataBlockFixed = m_state == Mode::FixedData;
    m_progressMarker = m_dataBlockFixed ? 14 : 20;
    for (;;) {
        // Refills once more than kEmergencyRefillAfter bytes are consumed, which is the same point
        // where windowSymbols stops for data sources.
        refillIfLow(m_sourceLog, m_sourceVerbose, kEmergencyRefillAfter, "Emergency refill...");
        bool endOfBlock = false;
        // It leaves the window's last bytes to slowSymbol, which flushes.
        windowSymbols(endOfBlock);
        if (endOfBlock) break;
        // Each pass decodes one symbol here or fails, so the loop moves on even when windowSymbols
        // decodes nothing.
        if (!slowSymbol(log, endOfBlock)) return false;
        if (endOfBlock) break;
    }
    m_state = Mode::BlockHeader;
    return true;
}

bool Inflater::runStep(LogBase* log, bool verbose) {
    switch (m_state) {
    case Mode::BlockHeader: return blockHeader(log, verbose);
    case Mode::StoredHeader: return storedHeader();
    case Mode::StoredData: return m_whole ? wholeStoredData(log) : storedData(log);
    case Mode::FixedSetup: {
        const FixedTables* f = fixedTables();
        if (f != nullptr) {
            m_lit = f->lit;
            m_dist = f->dist;
            m_litBits = f->litBits;
            m_distBits = f->distBits;
        } else {
            // No memory for the shared ones: this block's own.
            buildFixedTables(m_litTable, m_distTable, m_litBits, m_distBits);
            m_lit = m_litTable;
            m_dist = m_distTable;
        }
        // The state is FixedData before withoutFastTables runs, so a hand-over from here builds no
        // dynamic tables.
        m_state = Mode::FixedData;
        const inflate_fast::FastTables* fast = inflate_fast::fixedFastTables();
        if (fast == nullptr) return withoutFastTables(log);
        useFastTables(fast->lit, fast->dist);
        return true;
    }
    // Fast tables are built only after a header that passed. A failure to build them still returns
    // true, unless the hand-over meets a refused window.
    case Mode::DynamicHeader: return dynamicHeader() && buildFastTables(log);
    case Mode::FixedData:
    case Mode::DynamicData: return m_whole ? wholeBlockData(log) : blockData(log);
    // Any other mode value ends the stream as a bad block type.
    default: return fail(InflateFault::BadBlockType, kUnknownMode);
    }
}

// ---- Whole buffer -------------------------------------------------------

void Inflater::inflateWhole(const unsigned char* data, uint32_t length, LogBase* log,
                            bool verbose) {
    LogContext context(verbose ? log : nullptr, "inflateWhole");
    m_internalError = false;
    // Empty input decodes nothing and records no fault.
    if (data == nullptr || length == 0) {
        if (verbose && log != nullptr) log->logInfo("No data to inflate.");
        return;
    }
    // Without a source moreInput is false, so the buffer's end is the input's end.
    m_source = nullptr;
    m_in = m_inStart = data;
    m_inEnd = data + length;
    m_inDiscarded = 0;
    // The verbose log names every step of the window loop.
    m_whole = !verbose && m_path != InflatePath::Window && beginWholeBuffer(length);
    // A block header that fails finds the windows before it passed on.
    if (!decodeSteps(log, verbose) && m_whole && !m_replay) commitOutput(log, false);
    // When the sink refused a window in the whole-buffer path, the stream runs through the window
    // loop again from its start, dropping the windows already taken.
    if (m_replay) replayThroughWindow(log, verbose);
    endWholeBuffer();
    // The fault text is logged whether or not verbose is set.
    if (m_fault != InflateFault::None && log != nullptr) log->logError(faultText(m_fault));
}

// Runs the steps to the end of the final block; false on a fault.
bool Inflater::decodeSteps(LogBase* log, bool verbose) {
    for (;;) {
        if (verbose && log != nullptr) log->logDataInt("m_state", static_cast<int32_t>(m_state));
        // Reaching a block header after the final block ends the stream, and the rest of the
        // output is flushed through whichever path is active.
        if (m_state == Mode::BlockHeader && m_lastBlock)
            return m_whole ? wholeFinish(log) : finalFlush(log);
        if (!runStep(log, verbose)) return false;
    }
}

// ---- Data source --------------------------------------------------------

bool Inflater::inflateDataC(LogBase* log, bool verbose) {
    static const char* const kStateNotes[] = {
        "State: -1, Need block type.",  "State: 0, need stored setup",
        "State: 1, need fixed setup",   "State: 2, need dynamic setup",
        "State: 10, need stored data",  "State: 11, need fixed data",
        "State: 12, need dynamic data", "State: unknown."};
    for (;;) {
        m_progressMarker = 1;
        // The source buffer is compacted and topped up once more than kRefillAfter bytes have been
        // consumed.
        refillIfLow(log, verbose, kRefillAfter, "Refilling source buffer...");
        if (m_state == Mode::BlockHeader && m_lastBlock) {
            if (verbose && log != nullptr)
                log->logInfo("Finished because state = -1 and lastBlock bit is set.");
            break;
        }
        m_progressMarker = 2;
        if (verbose && log != nullptr) {
            int note = 7;
            switch (m_state) {
            case Mode::BlockHeader: note = 0; break;
            case Mode::StoredHeader: note = 1; break;
            case Mode::FixedSetup: note = 2; break;
            case Mode::DynamicHeader: note = 3; break;
            case Mode::StoredData: note = 4; break;
            case Mode::FixedData: note = 5; break;
            case Mode::DynamicData: note = 6; break;
            }
            log->logInfo(kStateNotes[note]);
        }
        if (!runStep(log, verbose)) return false;
    }
    m_progressMarker = 29;
    // Flushes the last partial window; success is recorded only after that flush.
    if (!finalFlush(log)) return false;
    m_resultCode = kResultSuccess;
    return true;
}

bool Inflater::inflateFromSource(InflateSource* source, LogBase* log, bool verbose,
                                 uint32_t* overrun) {
    LogContext context(verbose ? log : nullptr, "inflator");
    if (overrun != nullptr) *overrun = 0;
    m_progressMarker = 0;
    m_internalError = false;
    const uint32_t bufferSize = kInputBufferSize + kInputSpare;
    m_sourceBuf = static_cast<unsigned char*>(qv::allocBytes(bufferSize));
    if (m_sourceBuf == nullptr) {
        if (log != nullptr) log->logAllocationFailure(1, bufferSize);
        return false;
    }
    m_source = source;
    m_sourceEnded = false;
    m_sourceLog = log;
    m_sourceVerbose = verbose;
    m_sourceTotal = 0;
    m_inDiscarded = 0;
    m_in = m_inEnd = m_inStart = m_sourceBuf;
    // Fills the buffer before the first step.
    refillSource(log, verbose, nullptr);

    const bool ok = inflateDataC(log, verbose);
    if (ok) {
        // The read position is the bits consumed, rounded down to whole 2-byte units: 1003 bits
        // give 62 * 2 = 124 bytes. Whatever the source delivered beyond that position is the
        // overrun.
        const uint64_t readPosition = (bitsConsumed() / 16) * 2;
        const uint64_t over = m_sourceTotal > readPosition ? m_sourceTotal - readPosition : 0;
        if (overrun != nullptr) *overrun = static_cast<uint32_t>(over);
        if (verbose && log != nullptr) {
            log->logDataInt64("nSrcBuf", static_cast<int64_t>(m_inEnd - m_inStart));
            // numConsumed is that read position measured within the current buffer.
            log->logDataInt64("numConsumed", static_cast<int64_t>(readPosition - m_inDiscarded));
            log->logDataInt64("dsOverrun", static_cast<int64_t>(over));
        }
    }
    // The source buffer is freed and the input pointers cleared on success and failure alike.
    qv::freeBytes(m_sourceBuf);
    m_sourceBuf = nullptr;
    m_source = nullptr;
    m_in = m_inEnd = m_inStart = nullptr;

    if (!ok && log != nullptr) {
        log->logError("Inflate from data source failed.");
        log->logDataInt("InflateErrorCode", m_resultCode);
        log->logError(faultText(m_fault));
    }
    if (verbose && log != nullptr) {
        log->logDataInt("returnedFromLoc", m_resultCode);
        log->logDataInt("progressMarker", m_progressMarker);
    }
    return ok;
}
