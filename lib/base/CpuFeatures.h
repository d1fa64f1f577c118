#pragma once

// Processor features the library's fast paths depend on, read once.
struct CpuFeatures {
    bool sse41 = false;
    bool ssse3 = false;
    bool pclmul = false;
    bool aesni = false;
    bool sha = false;
    bool avx2 = false;
    bool bmi2 = false;  // BMI1 and BMI2
};

const CpuFeatures& cpuFeatures();
