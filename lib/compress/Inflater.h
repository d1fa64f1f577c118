#pragma once
#include <cstdint>

#include "compress/InflateFastLoop.h"
#include "compress/InflateFastTables.h"
#include "compress/InflateTables.h"

class InflateSink;
class InflateSource;
class LogBase;

// Why decoding stopped before the end of the final block.
enum class InflateFault {
    None,
    InputEnded,       // the data ended before the final block did
    BadBlockType,     // block type 3
    BadStoredLength,  // LEN is not the complement of NLEN
    BadTable,         // over-subscribed or incomplete code, or a repeat past the list
    InvalidCode,      // a code with no symbol
    DistanceTooFar,   // a distance reaching before the start of the output
    SinkRefused,      // the sink could not take a window
    Aborted,          // the application asked to stop
};

// Which loop inflateWhole decodes blocks with, and which kernel of the
// whole-buffer loop runs (the window loop runs it too, for the symbols
// that fit in its window). All give the same bytes, faults and result
// codes; the choice is there for tests and benchmarks.
enum class InflatePath {
    Fast,          // the whole-buffer path, with the best kernel the processor runs
    FastPortable,  // the whole-buffer path, with the portable kernel
    Window,        // the window loop only, with the best kernel
};

// Decodes one raw deflate stream (RFC 1951) into a sink, in windows of up
// to 32,768 bytes. One object per stream: set the sink, then call either
// inflateWhole (whole stream in memory) or inflateFromSource (pulled from a
// source through a refilled 4,000,000-byte buffer). The object holds its
// window and tables, so decoding allocates nothing but that buffer and the
// scratch buffer below.
//
// inflateWhole decodes straight into the sink's own memory when it offers
// some (InflateSink::outputSpan), else into a scratch buffer of at most
// about 1 MiB that slides, with the output as history; it passes the sink the
// same windows the window loop would, and hands the rest of the stream to
// the window loop wherever that loop would report something (damage, the
// end of the input) or memory runs short.
class Inflater {
public:
    // Result codes of the data-source loop (resultCode(), logged as
    // "InflateErrorCode" and "returnedFromLoc"): where it stopped, success,
    // or the application's abort. The numbers are part of the log.
    enum ResultCode : int {
        kNoResult = 0,
        kHeaderEndedBeforeFinal = 1,
        kHeaderEndedBeforeType = 2,
        kHeaderBadType = 3,
        kStoredLengthMismatch = 5,
        kStoredHeaderEnded = 6,
        kDynamicEndedBeforeHlit = 7,
        kDynamicEndedBeforeHdist = 8,
        kDynamicEndedBeforeHclen = 9,
        kCodeLengthLengthsEnded = 11,
        kCodeLengthCodeIncomplete = 12,
        kCodeLengthSymbolBad = 13,
        kRepeatBitsEnded = 14,
        kRepeatPastList = 15,
        kShortZerosBitsEnded = 16,
        kShortZerosPastList = 17,
        kLongZerosBitsEnded = 18,
        kLongZerosPastList = 19,
        kLiteralLengthCodeBad = 20,
        kStoredDataEnded = 21,
        kStoredSinkRefused = 22,
        kFixedLiteralEnded = 23,
        kFixedLiteralSinkRefused = 24,
        kFixedInvalidLiteral = 25,
        kFixedLengthBitsEnded = 29,
        kFixedInvalidDistance = 30,
        kFixedDistanceEnded = 31,
        kFixedDistanceBitsEnded = 33,
        kFixedCopySinkRefused = 34,
        kDynamicLiteralEnded = 35,
        kDynamicSinkRefused = 36,  // a literal or a copy
        kDynamicInvalidLiteral = 37,
        kDynamicLengthBitsEnded = 41,
        kDynamicInvalidDistance = 42,
        kDynamicDistanceEnded = 43,
        kDynamicDistanceBitsEnded = 45,
        kUnknownMode = 46,
        kFinalFlushRefused = 47,
        kResultSuccess = 50,
        kResultAborted = 67812,
    };

    Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void setSink(InflateSink* sink);
    void setPath(InflatePath path);
    // Makes the object ready for a new stream, exactly as a new one is
    // (keeping its path), without allocating: one object can decode one
    // stream after another.
    void restart();

    // Decodes the stream in data[0, length). The caller keeps 4 readable
    // bytes after the data. Failures are recorded (fault()) and logged.
    void inflateWhole(const unsigned char* data, uint32_t length, LogBase* log, bool verbose);

    // Decodes from the source; true on reaching the end of the final block.
    // overrun: bytes read from the source past the 16-bit unit holding the
    // last bit of the stream. Logs the failure with its result code.
    bool inflateFromSource(InflateSource* source, LogBase* log, bool verbose, uint32_t* overrun);

    bool hasInternalError() const { return m_internalError; }
    InflateFault fault() const { return m_fault; }
    // One sentence naming the fault, for logs and messages.
    static const char* faultText(InflateFault fault);
    int resultCode() const { return m_resultCode; }
    int progressMarker() const { return m_progressMarker; }

private:
    // Decoded bytes follow the 32 KiB before them in a buffer of five
    // windows: each window goes to the sink when full, and when the last
    // is full it moves to the front as the history of the next.
    static constexpr uint32_t kWindowSize = 32768;
    static constexpr uint32_t kBufferEnd = 5 * kWindowSize;
    static constexpr uint32_t kCopySlack = 32;
    static constexpr uint32_t kInputBufferSize = 4000000;
    static constexpr uint32_t kInputSpare = 4000;
    static constexpr uint32_t kRefillAfter = 3850000;
    static constexpr uint32_t kEmergencyRefillAfter = 3960000;

    // What the decoder expects next; the numbers are logged as "m_state",
    // and a block header's type (0 stored, 1 fixed, 2 dynamic) names the
    // mode that reads the rest of that header.
    enum class Mode : int32_t {
        BlockHeader = -1,
        StoredHeader = 0,
        FixedSetup = 1,
        DynamicHeader = 2,
        StoredData = 10,
        FixedData = 11,
        DynamicData = 12,
    };
    // How one symbol decoding with the slow lookup ended.
    enum class SlowDecode { Decoded, InputEnded, InvalidCode };

    bool inflateDataC(LogBase* log, bool verbose);
    bool runStep(LogBase* log, bool verbose);
    bool blockHeader(LogBase* log, bool verbose);
    bool storedHeader();
    bool storedData(LogBase* log);
    bool dynamicHeader();
    bool readCodeLengths(const InflateEntry* table, uint32_t tableBits);
    inflate_tables::BuildResult buildLiteralLengthTable();
    inflate_tables::BuildResult buildDistanceTable();
    bool blockData(LogBase* log);
    void windowSymbols(bool& endOfBlock);
    bool slowSymbol(LogBase* log, bool& endOfBlock);
    bool finalFlush(LogBase* log);
    bool flushWindow(LogBase* log);
    bool fail(InflateFault fault, ResultCode code);
    bool decodeSteps(LogBase* log, bool verbose);

    // The whole-buffer path (InflateWholeBuffer.cpp).
    static constexpr uint32_t kScratchSize = (1u << 20) + 2 * kWindowSize;
    static constexpr uint32_t kMinSpan = 2 * kWindowSize;
    bool beginWholeBuffer(uint32_t length);
    void endWholeBuffer();
    void useFastTables(const uint32_t* lit, const uint32_t* dist);
    bool buildFastTables(LogBase* log);
    bool withoutFastTables(LogBase* log);
    bool wholeStoredData(LogBase* log);
    bool wholeBlockData(LogBase* log);
    bool wholeRoom(LogBase* log);
    bool commitOutput(LogBase* log, bool final);
    bool wholeFinish(LogBase* log);
    void handOver();
    void replayThroughWindow(LogBase* log, bool verbose);

    // Bit input.
    bool moreInput();
    void fillBits();
    bool getBits(uint32_t n, uint32_t& value);
    SlowDecode decodeSlow(const InflateEntry* table, uint32_t rootBits, InflateEntry& out);
    bool refillSource(LogBase* log, bool verbose, const char* note);
    void refillIfLow(LogBase* log, bool verbose, uint32_t after, const char* note);
    uint64_t bitsConsumed() const;

    Mode m_state = Mode::BlockHeader;
    uint32_t m_storedRemaining = 0;
    bool m_lastBlock = false;
    InflateSink* m_sink = nullptr;
    bool m_internalError = false;
    InflateFault m_fault = InflateFault::None;
    int m_resultCode = 0;
    int m_progressMarker = 0;
    bool m_dataBlockFixed = false;

    // Input: bytes before m_in are in the bit buffer or consumed.
    const unsigned char* m_in = nullptr;
    const unsigned char* m_inEnd = nullptr;
    const unsigned char* m_inStart = nullptr;
    uint64_t m_inDiscarded = 0;  // bytes dropped from the front by refills
    uint64_t m_bitBuf = 0;
    uint32_t m_bitCount = 0;
    InflateSource* m_source = nullptr;
    unsigned char* m_sourceBuf = nullptr;
    bool m_sourceEnded = true;
    uint64_t m_sourceTotal = 0;
    LogBase* m_sourceLog = nullptr;
    bool m_sourceVerbose = false;

    // Output.
    uint32_t m_wpos = kWindowSize;
    uint32_t m_flushStart = kWindowSize;
    uint32_t m_windowEnd = 2 * kWindowSize;  // where the window being filled ends
    uint64_t m_windowBase = 0;               // bytes decoded before index kWindowSize
    unsigned char m_window[kBufferEnd + kCopySlack];

    // Whole-buffer output: [m_region, m_regionEnd) is the memory decoded
    // into, a span of the sink's or the scratch buffer; bytes before
    // m_committed have gone to the sink (m_outDone in all).
    InflatePath m_path = InflatePath::Fast;
    bool m_whole = false;
    bool m_spanOutput = false;
    inflate_fast::FastLoop m_fastLoop;
    unsigned char* m_scratch = nullptr;
    unsigned char* m_region = nullptr;
    unsigned char* m_regionEnd = nullptr;
    unsigned char* m_out = nullptr;
    unsigned char* m_committed = nullptr;
    const unsigned char* m_outLowest = nullptr;
    uint64_t m_outDone = 0;
    uint32_t m_wholeInLength = 0;
    uint32_t m_scratchSize = 0;
    // A window the sink refused: decoding restarts in the window loop,
    // which meets the refusal where it would have met it all along.
    bool m_replay = false;
    bool m_replayAnswer = false;
    uint32_t m_replaySpace = 0;
    uint64_t m_replaySkip = 0;
    const uint32_t* m_fastLit = nullptr;
    const uint32_t* m_fastDist = nullptr;
    inflate_fast::FastTables m_fastTables;

    // Tables of the current block, with the first-level widths wanted for
    // a dynamic block's codes.
    static constexpr uint32_t kLitBits = 9;
    static constexpr uint32_t kDistBits = 6;
    // The window loop's tables hold the current dynamic block's codes.
    bool m_windowTablesBuilt = false;
    inflate_tables::LengthQuarters m_litCounts;
    inflate_tables::LengthQuarters m_distCounts;
    const InflateEntry* m_lit = nullptr;
    const InflateEntry* m_dist = nullptr;
    uint32_t m_litBits = 0;
    uint32_t m_distBits = 0;
    uint32_t m_hlit = 0, m_hdist = 0, m_hclen = 0;
    uint32_t m_lengths[320];
    InflateEntry m_litTable[inflate_tables::kLitTableSize];
    InflateEntry m_distTable[inflate_tables::kDistTableSize];
};
