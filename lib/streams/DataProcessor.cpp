#include "streams/DataProcessor.h"

#include "base/Memory.h"
#include "streams/DataSource.h"

std::atomic<int> DataProcessor::s_counter{0};

DataProcessor::DataProcessor() {
    m_name.append("processor_");
    m_name.appendInt(s_counter.fetch_add(1, std::memory_order_relaxed));
    m_buffer.initBuffer(50000);
}

DataProcessor::~DataProcessor() { releaseInput(); }

void DataProcessor::releaseInput() {
    if (m_ownsInput) qv::freeBytes(m_input);
    m_input = nullptr;
    m_inputSize = 0;
    m_ownsInput = false;
}

bool DataProcessor::allocateInput(uint32_t size) {
    releaseInput();
    m_input = static_cast<uint8_t*>(qv::allocBytes(static_cast<size_t>(size) + 4));
    if (m_input == nullptr) return false;
    m_inputSize = size;
    m_ownsInput = true;
    return true;
}

void DataProcessor::lendInput(uint8_t* buffer, uint32_t size) {
    releaseInput();
    m_input = buffer;
    m_inputSize = size;
}

uint64_t DataProcessor::pendingBytes() {
    return static_cast<uint64_t>(m_pending) + m_buffer.count();
}

int DataProcessor::pump(LogBase*) { return 0; }

bool DataProcessor::readChunk(uint32_t& got) {
    got = 0;
    if (!m_source->getNextChunk(m_input, m_inputSize, &got, nullptr)) return false;
    m_inputCount += got;
    m_pendingData = m_input;
    m_pending = got;
    return true;
}

void PassThroughProcessor::beginProcessing() {
    m_inputCount = m_outputCount = 0;
    m_pending = 0;
    m_pendingData = nullptr;
}

int PassThroughProcessor::pump(LogBase* log) {
    return m_source ? pumpFromSource(log) : pumpFromBuffer(log);
}

bool PassThroughProcessor::passOn(uint8_t* data, uint32_t n, LogBase* log) {
    outputWork(data, n);
    m_outputCount += n;
    return m_sink->writeChunk(data, n, log);
}

int PassThroughProcessor::pumpFromSource(LogBase* log) {
    bool ended = m_source->endOfStream();
    if (m_pending == 0 && !ended) {
        uint32_t got = 0;
        if (!readChunk(got)) return -1;
        ended = m_source->endOfStream();
        inputWork(m_input, got);
    }
    if (m_pending > 0) {
        uint32_t space = 0;
        m_sink->spaceAvailable(space);
        uint32_t d = space < m_pending ? space : m_pending;
        if (d > 0) {
            if (!passOn(m_pendingData, d, log)) return -1;
            m_pendingData += d;
            m_pending -= d;
        }
    }
    if (m_pending == 0 && ended) m_sink->markFinished();
    return 0;
}

int PassThroughProcessor::pumpFromBuffer(LogBase* log) {
    uint32_t space = 0;
    m_sink->spaceAvailable(space);
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    uint32_t firstLength = 0;
    uint32_t secondLength = 0;
    m_buffer.readableSegments(first, firstLength, second, secondLength);
    if (firstLength == 0 && secondLength == 0) {
        if (isFinished()) m_sink->markFinished();
        return 0;
    }
    uint32_t d = space < firstLength ? space : firstLength;
    if (d > 0) {
        m_inputCount += d;
        inputWork(first, d);
        if (!passOn(first, d, log)) return -1;
        m_buffer.consumeBytes(d);
        space -= d;
    }
    if (d == firstLength && space > 0 && secondLength > 0) {
        uint32_t e = space < secondLength ? space : secondLength;
        m_inputCount += e;
        inputWork(second, e);
        if (!passOn(second, e, log)) return -1;
        m_buffer.consumeBytes(e);
    }
    // Pass the finished mark on as soon as the last byte has left, so that
    // it reaches the end of the chain in the pass that empties it.
    if (m_buffer.count() == 0 && isFinished()) m_sink->markFinished();
    return 0;
}
