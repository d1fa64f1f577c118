#include "crypto/Sha256.h"

#include <cstring>

#include "base/CpuFeatures.h"
#include "crypto/BlockFeed.h"
#include "crypto/Sha256Kernels.h"

namespace sha256kernels {

Compress activeCompress() {
    static const Compress chosen = [] {
#if defined(__i386__) || defined(__x86_64__)
        const CpuFeatures& cpu = cpuFeatures();
        if (cpu.sha && cpu.ssse3) return compressShaNi;
#endif
        return compressPortable;
    }();
    return chosen;
}

}  // namespace sha256kernels

void Sha256::reset() {
    static const uint32_t kInitial[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                         0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_bytes = 0;
    m_buffered = 0;
}

void Sha256::update(const void* bytes, uint32_t n) {
    if (!bytes || n == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const sha256kernels::Compress compress = sha256kernels::activeCompress();
    m_bytes += n;
    qv::feedBlocks(m_state, m_block, m_buffered, p, n, compress);
}

void Sha256::final(uint8_t out[32]) {
    if (!out) return;
    const sha256kernels::Compress compress = sha256kernels::activeCompress();
    qv::padFinalBlock(m_state, m_block, m_buffered, m_bytes * 8, compress);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (24 - 8 * k));
}

void Sha256::digest(const void* bytes, uint32_t n, uint8_t out[32]) {
    Sha256 h;
    h.update(bytes, n);
    h.final(out);
}
