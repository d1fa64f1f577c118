#pragma once
#include <cstddef>
#include <cstdint>

// AES block kernels over an expanded key schedule. The schedule is built by
// portable code; every kernel set gives identical results, and the
// dispatcher in Aes.cpp picks the fastest one the processor supports.
namespace aeskernels {

// Round keys as bytes in the cipher's state order, rounds + 1 of them. A
// decryption schedule holds the keys of the equivalent inverse cipher in
// the order they are applied: the last encryption key first, inverse
// MixColumns applied to all but the first and last.
struct Schedule {
    int rounds = 0;
    alignas(16) uint8_t keys[15][16] = {};
};

// keyBytes is 16, 24 or 32.
void expandKey(const uint8_t* key, int keyBytes, Schedule& enc);
void makeDecryptSchedule(const Schedule& enc, Schedule& dec);

struct Kernels {
    // CBC encryption: iv is the chaining block, updated to the last
    // ciphertext block. in and out may be the same buffer.
    void (*encryptCbc)(const Schedule& enc, const uint8_t* in, uint8_t* out, size_t blocks,
                       uint8_t iv[16]);
    // CBC decryption with a decryption schedule; chain as for encryptCbc.
    void (*decryptCbc)(const Schedule& dec, const uint8_t* in, uint8_t* out, size_t blocks,
                       uint8_t chain[16]);
    // Counter mode over whole blocks, in place: before each block the
    // counter's first 8 bytes are incremented as a little-endian integer,
    // the counter is encrypted and the result XORed into the data.
    void (*ctrXor)(const Schedule& enc, uint8_t counter[16], uint8_t* data, size_t blocks);
    void (*encryptBlock)(const Schedule& enc, const uint8_t in[16], uint8_t out[16]);
};

const Kernels& portableKernels();
#if defined(__i386__) || defined(__x86_64__)
const Kernels& aesniKernels();  // needs AES-NI and SSE4.1
#endif

// The set the processor supports best, chosen once.
const Kernels& activeKernels();

}  // namespace aeskernels
