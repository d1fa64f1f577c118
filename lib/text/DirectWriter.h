#pragma once
#include <cstdint>

#include "platform/DataBuffer.h"

// Conversion output written straight into room reserved at the end of a
// DataBuffer; the buffer's size is set to what was written when the writer
// goes out of scope.
class DirectWriter {
public:
    DirectWriter(DataBuffer& out, uint64_t maxBytes) : m_out(out) {
        uint64_t need = uint64_t(out.getSize()) + maxBytes;
        m_ok = need <= 0xFFFFFFFFu && out.ensureCapacity(static_cast<uint32_t>(need));
        m_p = m_ok ? out.getData() + out.getSize() : nullptr;
    }
    ~DirectWriter() {
        if (m_ok) m_out.setSize(static_cast<uint32_t>(m_p - m_out.getData()));
    }
    DirectWriter(const DirectWriter&) = delete;
    DirectWriter& operator=(const DirectWriter&) = delete;

    // False when the room could not be reserved; nothing may be written then.
    bool ok() const { return m_ok; }
    // The write position, advanced by the caller.
    uint8_t*& p() { return m_p; }

    void putUnit(uint16_t u) {
        m_p[0] = static_cast<uint8_t>(u);
        m_p[1] = static_cast<uint8_t>(u >> 8);
        m_p += 2;
    }

private:
    DataBuffer& m_out;
    bool m_ok;
    uint8_t* m_p;
};
