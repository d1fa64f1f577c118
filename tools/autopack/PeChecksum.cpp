#include "PeChecksum.h"

#include "base/ByteFields.h"

namespace {

uint64_t fold(uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

}  // namespace

void PeChecksum::update(const uint8_t* bytes, size_t n) {
    // The sum is folded once per piece; a piece would need 2^48 words to
    // overflow it.
    uint64_t sum = m_sum;
    size_t i = 0;
    while (i < n) {
        const uint64_t at = m_position + i;
        const bool inField = at - m_fieldAt < 4;
        if (!inField && (at & 1) == 0) {
            // Whole words up to the field or the end of the piece.
            size_t end = n;
            if (m_fieldAt > at && m_fieldAt - at < end - i)
                end = i + static_cast<size_t>(m_fieldAt - at);
            if (end - i >= 2) {
                for (; i + 1 < end; i += 2) sum += bytefields::load16(bytes + i);
                continue;
            }
        }
        // One byte, in the low or the high half of its word by its place in
        // the file.
        if (!inField) sum += (at & 1) != 0 ? static_cast<uint64_t>(bytes[i]) << 8 : bytes[i];
        ++i;
    }
    m_position += n;
    m_sum = fold(sum);
}

uint32_t PeChecksum::value() const { return static_cast<uint32_t>(fold(m_sum) + m_position); }
