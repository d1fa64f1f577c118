#include "base/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

CpuFeatures detect() {
    CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        f.ssse3 = (c & bit_SSSE3) != 0;
        f.sse41 = (c & bit_SSE4_1) != 0;
        f.pclmul = (c & bit_PCLMUL) != 0;
        f.aesni = (c & bit_AES) != 0;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        f.avx2 = (b & bit_AVX2) != 0;
        f.sha = (b & bit_SHA) != 0;
        f.bmi2 = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
    }
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}
