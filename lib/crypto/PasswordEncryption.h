#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

// Whole buffers encrypted with a password and an algorithm code. The key is
// the password key of every cipher (MD5 of the password, then MD5 of its
// Base64 text); AES and Twofish run in CBC from their initial IV, Blowfish
// in ECB, all with PKCS#7 padding.
enum PbeAlgorithm { kPbeNone = 0, kPbeAes = 1, kPbeTwofish = 2, kPbeBlowfish = 3 };

// The data padded once here and once more by the cipher's padded
// encryption. n = 0 clears out; null password or bytes give false.
bool pbeEncryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes,
                      uint32_t n, DataBuffer& out, LogBase* log);
// The inverse: the cipher's unpadding, then one more. Code 0 copies.
bool pbeDecryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes,
                      uint32_t n, DataBuffer& out, LogBase* log);
// One decrypt-and-unpad (codes 1 to 3 only); the caller deletes the result.
DataBuffer* pbeDecryptToNewBuffer(const DataBuffer& in, int code, int keyBits,
                                  const StringBuffer& password, LogBase* log);
// One padded encryption; the caller deletes the result.
DataBuffer* pbeEncryptPaddedToNewBuffer(DataBuffer& in, int code, int keyBits,
                                        const StringBuffer& password, LogBase* log);
