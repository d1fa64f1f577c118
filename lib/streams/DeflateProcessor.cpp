#include "streams/DeflateProcessor.h"

#include <new>

#include "base/Memory.h"
#include "compress/Deflater.h"
#include "streams/DataSource.h"

namespace {
const uint32_t kOutputSize = 25000;
}

DeflateProcessor::DeflateProcessor(int level, bool computeCrc, bool computeAdler)
    : m_level(level), m_computeCrc(computeCrc), m_computeAdler(computeAdler) {
    m_out = static_cast<uint8_t*>(qv::allocBytes(kOutputSize));
}

DeflateProcessor::~DeflateProcessor() {
    delete m_stream;
    qv::freeBytes(m_out);
}

bool DeflateProcessor::isReady() const {
    return m_out != nullptr && m_stream != nullptr && m_stream->engine != nullptr;
}

uint32_t DeflateProcessor::adler32() const { return m_stream ? m_stream->adler : 1; }

void DeflateProcessor::beginProcessing() {
    delete m_stream;
    m_stream = new (std::nothrow) Deflater(m_level, m_computeAdler);
    if (m_stream != nullptr) m_stream->setLevel(m_level);
    m_crcOn = m_computeCrc && !traditionalEncryption();
    m_crc.beginCrc();
    m_finalCrc = 0;
    m_inputCount = m_outputCount = 0;
    m_pending = 0;
    m_pendingData = nullptr;
    m_outWaiting = m_outIndex = 0;
    m_deflateFinished = false;
    m_encryption.begin(*this);
    if (!isReady()) m_failed = true;
}

void DeflateProcessor::endProcessing() {
    if (m_crcOn)
        m_finalCrc = m_crc.getCrc();
    else if (traditionalEncryption())
        m_finalCrc = headerCrc();
}

uint64_t DeflateProcessor::pendingBytes() {
    // Compressed bytes the sink has not taken yet still belong to the run.
    return (m_deflateFinished ? 0 : 1) + static_cast<uint64_t>(m_pending) + m_outWaiting +
           m_buffer.count();
}

bool DeflateProcessor::compressStep(bool finish) {
    m_stream->nextIn = m_pendingData;
    m_stream->availIn = m_pending;
    m_stream->nextOut = m_out;
    m_stream->availOut = kOutputSize;
    bool finished = false;
    bool progressed = m_stream->deflate(finish, finished);
    uint32_t consumed = m_pending - m_stream->availIn;
    m_pendingData += consumed;
    m_pending -= consumed;
    m_outIndex = 0;
    m_outWaiting = kOutputSize - m_stream->availOut;
    if (finish && finished) m_deflateFinished = true;
    return progressed || consumed > 0 || m_outWaiting > 0 || m_deflateFinished;
}

int DeflateProcessor::pump(LogBase* log) {
    if (m_failed) return 0;  // the pipeline stops on the flag
    if (m_source == nullptr) return -1;
    bool ended = m_source->endOfStream();
    if (m_pending == 0 && !ended) {
        uint32_t got = 0;
        if (!readChunk(got)) return -1;
        ended = m_source->endOfStream();
        if (m_crcOn) m_crc.updateCrc(m_input, got);
    }
    if (m_outWaiting == 0 && (m_pending > 0 || (ended && !m_deflateFinished))) {
        if (!compressStep(ended)) {
            m_failed = true;
            return 0;
        }
    }
    if (m_outWaiting > 0) {
        if (!m_encryption.writeHeaderIfDue(m_sink, m_outputCount, log)) return -1;
        uint32_t space = 0;
        m_sink->spaceAvailable(space);
        uint32_t d = space < m_outWaiting ? space : m_outWaiting;
        if (d > 0) {
            m_encryption.encrypt(m_out + m_outIndex, d);
            if (!m_sink->writeChunk(m_out + m_outIndex, d, log)) return -1;
            m_outIndex += d;
            m_outWaiting -= d;
            m_outputCount += d;
        }
    }
    if (m_outWaiting == 0 && m_pending == 0 && ended && m_deflateFinished) m_sink->markFinished();
    return 0;
}
