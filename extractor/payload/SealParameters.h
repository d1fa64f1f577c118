#pragma once
#include <cstdint>

#include "crypto/PayloadSeal.h"

// The value of the payload's authEncryption argument (PayloadFormat.h).
struct SealParameters {
    uint8_t version = 0;
    uint32_t iterations = 0;
    uint8_t salt[payloadseal::kSaltBytes] = {};
    uint8_t check[payloadseal::kCheckBytes] = {};
};

enum class SealParametersRead { kOk, kDamaged, kUnknownVersion, kIterationsOutOfRange };

// Reads the argument's value. Its length and CRC-32 are checked first
// (kDamaged), then the version, then the iteration count against
// minIterations and payload::kSealMaxIterations.
SealParametersRead readSealParameters(const uint8_t* value, uint32_t length, uint32_t minIterations,
                                      SealParameters& out);

// The argument's value, payload::kSealArgBytes bytes.
void writeSealParameters(const SealParameters& parameters, uint8_t out[]);
