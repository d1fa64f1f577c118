#include "streams/ZipEncryptingOutput.h"

#include "streams/DataSink.h"
#include "streams/ZipCryptParams.h"

void ZipEncryptingOutput::begin(const ZipCryptParams& settings) {
    m_active = settings.traditionalEncryption() &&
               settings.encryptionKind() == ZipCryptParams::kNoEncryption;
    m_headerWritten = false;
    m_headerCrc = settings.headerCrc();
    m_keys.setPassword(settings.password().getString());
}

bool ZipEncryptingOutput::writeHeaderIfDue(DataSink* sink, uint64_t& outputCount, LogBase* log) {
    if (!m_active || m_headerWritten) return true;
    uint8_t header[12];
    m_keys.makeHeader(m_headerCrc, header, log);
    m_headerWritten = true;
    if (!sink->writeChunk(header, 12, log)) return false;
    outputCount += 12;
    return true;
}

void ZipEncryptingOutput::encrypt(uint8_t* data, uint32_t n) {
    if (m_active) m_keys.encryptBytes(data, n);
}
