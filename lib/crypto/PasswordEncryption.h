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
bool pbeEncryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes, uint32_t n,
                      DataBuffer& out, LogBase* log);
// The inverse: the cipher's unpadding, then one more. Code 0 copies.
bool pbeDecryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes, uint32_t n,
                      DataBuffer& out, LogBase* log);
// One decrypt-and-unpad (codes 1 to 3 only); the caller deletes the result.
DataBuffer* pbeDecryptToNewBuffer(const DataBuffer& in, int code, int keyBits, const StringBuffer& password,
                                  LogBase* log);
// One padded encryption; the caller deletes the result.
DataBuffer* pbeEncryptPaddedToNewBuffer(DataBuffer& in, int code, int keyBits, const StringBuffer& password,
                                        LogBase* log);

class ProgressMonitor;
class XString;

// The file forms read the input in pieces of this many bytes.
constexpr uint32_t kPbeFilePieceSize = 65536;

// The file at inPath encrypted (or decrypted) into outPath (created or
// truncated) piece by piece: the result equals one padded encryption of the
// whole file (pbeEncryptPaddedToNewBuffer), so a single PKCS#7 padding, and
// an empty file stays empty. Decryption checks the final padding, which a
// wrong password almost always spoils. progress (optional) is told the input
// bytes as they are done and may abort; the caller sets its total.
bool pbeEncryptFile(int code, int keyBits, const StringBuffer* password, XString& inPath, XString& outPath,
                    ProgressMonitor* progress, LogBase* log);
bool pbeDecryptFile(int code, int keyBits, const StringBuffer* password, XString& inPath, XString& outPath,
                    ProgressMonitor* progress, LogBase* log);
