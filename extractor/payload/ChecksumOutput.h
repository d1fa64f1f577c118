/*
 * Wraps another Output so that every write reaches it unchanged, while a CRC-32 and a byte count
 * follow what the target accepted. Both are updated with elementSize times the element count the
 * target reports written, not the count asked for.
 */
#pragma once
#include <cstdint>

#include "crypto/ZipCRC.h"
#include "streams/Output.h"

// Passes every write on to another output and keeps the CRC-32 and the
// count of what that output accepted.
class ChecksumOutput : public Output {
public:
    explicit ChecksumOutput(Output& target) : m_target(target) { m_crc.beginCrc(); }

    using Output::write;
    uint32_t write(const void* data, uint32_t elementSize, uint32_t count, ProgressMonitor* monitor,
                   LogBase* log) override {
        uint32_t written = m_target.write(data, elementSize, count, monitor, log);
        // With elementSize 4 and 3 of 5 elements written, only the first 12 bytes enter the CRC
        // and the count.
        uint32_t bytes = elementSize * written;
        m_crc.updateCrc(data, bytes);
        m_bytes += bytes;
        return written;
    }
    uint32_t write64(const void* data, uint64_t elementSize, uint32_t count,
                     ProgressMonitor* monitor, LogBase* log) override {
        // An element size that does not fit 32 bits is refused as nothing written.
        if (elementSize > UINT32_MAX) return 0;
        return write(data, static_cast<uint32_t>(elementSize), count, monitor, log);
    }

    uint32_t crc() const { return m_crc.getCrc(); }
    uint64_t bytes() const { return m_bytes; }

private:
    Output& m_target;
    ZipCRC m_crc;
    uint64_t m_bytes = 0;
};
