#include "crypto/Sha1.h"

#include <cstring>

#include "base/CpuFeatures.h"
#include "crypto/BlockFeed.h"
#include "crypto/Sha1Kernels.h"

namespace sha1kernels {

Compress activeCompress() {
    static const Compress chosen = [] {
#if defined(__i386__) || defined(__x86_64__)
        const CpuFeatures& cpu = cpuFeatures();
        if (cpu.sha && cpu.ssse3 && cpu.sse41) return compressShaNi;
#endif
        return compressPortable;
    }();
    return chosen;
}

}  // namespace sha1kernels

void Sha1::reset() {
    static const uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                         0xC3D2E1F0u};
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_bitsLow = m_bitsHigh = 0;
    m_buffered = 0;
    std::memset(m_block, 0, sizeof m_block);
}

void Sha1::update(const void* bytes, uint32_t n) {
    if (!bytes || n == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const sha1kernels::Compress compress = sha1kernels::activeCompress();
    uint64_t bits = (uint64_t(m_bitsHigh) << 32 | m_bitsLow) + uint64_t(n) * 8;
    m_bitsLow = static_cast<uint32_t>(bits);
    m_bitsHigh = static_cast<uint32_t>(bits >> 32);
    qv::feedBlocks(m_state, m_block, m_buffered, p, n, compress);
}

void Sha1::final(uint8_t out[20]) {
    if (!out) return;
    const sha1kernels::Compress compress = sha1kernels::activeCompress();
    qv::padFinalBlock(m_state, m_block, m_buffered, uint64_t(m_bitsHigh) << 32 | m_bitsLow,
                      compress);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (24 - 8 * k));
}
