#include "streams/ZipCrcProcessor.h"

void ZipCrcProcessor::beginProcessing() {
    PassThroughProcessor::beginProcessing();
    m_encryption.begin(*this);
    m_crc.beginCrc();
    m_finalCrc = 0;
}

void ZipCrcProcessor::endProcessing() {
    m_finalCrc = traditionalEncryption() ? headerCrc() : m_crc.getCrc();
}

void ZipCrcProcessor::inputWork(const uint8_t* data, uint32_t n) {
    if (!traditionalEncryption()) m_crc.updateCrc(data, n);
}

// The header goes out first, even when the input turns out to be empty: an
// encrypted entry always begins with it.
int ZipCrcProcessor::pump(LogBase* log) {
    if (!m_encryption.writeHeaderIfDue(m_sink, m_outputCount, log)) return -1;
    return PassThroughProcessor::pump(log);
}
