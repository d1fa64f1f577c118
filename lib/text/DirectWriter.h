#pragma once
#include <cstdint>

#include "base/DataBuffer.h"

// Conversion output written straight into room reserved at the end of a
// DataBuffer. The caller writes through a local pointer from begin() (a
// pointer kept in the object would have to be reloaded after every byte
// store) and hands the end back with finish(), which sets the buffer's size.
class DirectWriter {
public:
    DirectWriter(DataBuffer& out, uint64_t maxBytes) : m_out(out) {
        uint64_t need = uint64_t(out.getSize()) + maxBytes;
        m_ok = need <= 0xFFFFFFFFu && out.ensureCapacity(static_cast<uint32_t>(need));
    }
    DirectWriter(const DirectWriter&) = delete;
    DirectWriter& operator=(const DirectWriter&) = delete;

    // False when the room could not be reserved; nothing may be written then.
    bool ok() const { return m_ok; }
    uint8_t* begin() const { return m_out.getData() + m_out.getSize(); }
    void finish(const uint8_t* end) { m_out.setSize(static_cast<uint32_t>(end - m_out.getData())); }

private:
    DataBuffer& m_out;
    bool m_ok;
};

// One UTF-16 code unit, little-endian.
inline void putUnit(uint8_t*& d, uint16_t u) {
    d[0] = static_cast<uint8_t>(u);
    d[1] = static_cast<uint8_t>(u >> 8);
    d += 2;
}
