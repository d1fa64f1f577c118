#include "PeChecksum.h"

namespace {

uint64_t fold(uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

}  // namespace

void PeChecksum::update(const uint8_t* bytes, size_t n) {
    uint64_t sum = m_sum;
    for (size_t i = 0; i < n; ++i, ++m_position) {
        if (m_position - m_fieldAt < 4) continue;
        // Each byte lands in the low or the high half of its word by its
        // place in the file; the sum is folded often enough never to wrap.
        sum += (m_position & 1) ? static_cast<uint64_t>(bytes[i]) << 8 : bytes[i];
        if ((m_position & 0xFFFFFF) == 0) sum = fold(sum);
    }
    m_sum = sum;
}

uint32_t PeChecksum::value() const { return static_cast<uint32_t>(fold(m_sum) + m_position); }
