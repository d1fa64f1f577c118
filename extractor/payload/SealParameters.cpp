/*
 * Reads and writes the seal argument in a fixed layout: a version byte, a 32-bit count at offset
 * 1, the salt at offset 5, the check at offset 21, then a CRC-32 of the first 37 bytes. Reading
 * rejects a wrong length or CRC before decoding anything.
 */
#include "payload/SealParameters.h"

#include <cstring>

#include "base/ByteFields.h"
#include "crypto/ZipCRC.h"
#include "payload/PayloadFormat.h"

namespace {

constexpr uint32_t kCheckedBytes = 37;  // everything before the CRC-32

uint32_t crcOf(const uint8_t* bytes) {
    ZipCRC crc;
    crc.beginCrc();
    crc.updateCrc(bytes, kCheckedBytes);
    return crc.getCrc();
}

}  // namespace

// Ties the CRC's offset to the argument's size, so the CRC fills its last four bytes.
static_assert(kCheckedBytes + 4 == payload::kSealArgBytes, "the argument's layout");

SealParametersRead readSealParameters(const uint8_t* value, uint32_t length, uint32_t minIterations,
                                      SealParameters& out) {
    if (length != payload::kSealArgBytes ||
        crcOf(value) != bytefields::load32(value + kCheckedBytes))
        return SealParametersRead::kDamaged;
    out.version = value[0];
    out.iterations = bytefields::load32(value + 1);
    std::memcpy(out.salt, value + 5, payloadseal::kSaltBytes);
    std::memcpy(out.check, value + 21, payloadseal::kCheckBytes);
    // The fields are copied before version and count are judged, so out holds them even on those
    // two failures.
    if (out.version != payload::kSealVersion) return SealParametersRead::kUnknownVersion;
    if (out.iterations < minIterations || out.iterations > payload::kSealMaxIterations)
        return SealParametersRead::kIterationsOutOfRange;
    return SealParametersRead::kOk;
}

void writeSealParameters(const SealParameters& parameters, uint8_t out[]) {
    out[0] = parameters.version;
    bytefields::store32(out + 1, parameters.iterations);
    std::memcpy(out + 5, parameters.salt, payloadseal::kSaltBytes);
    std::memcpy(out + 21, parameters.check, payloadseal::kCheckBytes);
    // The CRC is taken from out after the fields are stored, so it covers exactly the bytes
    // written.
    bytefields::store32(out + kCheckedBytes, crcOf(out));
}
