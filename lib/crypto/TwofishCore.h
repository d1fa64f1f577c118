#pragma once
#include <cstdint>

// The Twofish block cipher (128-bit blocks; keys of 128, 192 or 256 bits):
// the expanded key as 40 round-key words and the key-dependent S-boxes
// already multiplied by the MDS matrix.
namespace twofish {

struct KeySchedule {
    uint32_t k[40];
    uint32_t sbox[4][256];
};

// keyBytes is 16, 24 or 32.
void expandKey(const uint8_t* key, int keyBytes, KeySchedule& ks);
void encryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]);
void decryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]);

}  // namespace twofish
