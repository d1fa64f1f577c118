#include "crypto/ZipCRC.h"

#include "base/CpuFeatures.h"
#include "crypto/Crc32Kernels.h"

namespace {

using Kernel = uint32_t (*)(uint32_t, const uint8_t*, size_t);

Kernel chooseKernel() {
#if defined(__i386__) || defined(__x86_64__)
    const CpuFeatures& cpu = cpuFeatures();
    if (cpu.pclmul && cpu.sse41) return crc32kernels::updateClmul;
#endif
    return crc32kernels::updatePortable;
}

uint32_t update(uint32_t reg, const void* data, size_t length) {
    static const Kernel kernel = chooseKernel();
    return kernel(reg, static_cast<const uint8_t*>(data), length);
}

}  // namespace

ZipCRC::ZipCRC() : m_register(0xFFFFFFFFu) {}

void ZipCRC::updateCrc(const void* data, uint32_t length) {
    if (!data || length == 0) return;
    m_register = update(m_register, data, length);
}

uint32_t crc32Buffer(const void* data, uint32_t length) {
    if (!data || length == 0) return 0;
    return ~update(0xFFFFFFFFu, data, length);
}

uint32_t crc32Step(uint32_t crcRegister, uint8_t byte) {
    return crc32kernels::kTables.t[0][(crcRegister ^ byte) & 0xFF] ^ (crcRegister >> 8);
}
