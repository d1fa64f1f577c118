#pragma once
#include <cstdint>

class Aes;
class DataBuffer;
class LogBase;
class StringBuffer;

// How a self-extractor's payload turns its password into an AES key and
// encrypts its pieces. Every piece is encrypted on its own: PKCS#7
// padding, then AES-CBC from an all-zero IV. The key derivation is fixed
// for good, since stored payloads depend on it (docs/payload-encryption.md).

// The digit appended to the password for the second half of a 192- or
// 256-bit key.
constexpr char kPayloadKeySuffix = '7';

// MD5(password) for 128 bits; for 192 and 256 bits followed by the first 8
// or 16 bytes of MD5(password + kPayloadKeySuffix). Replaces key.
bool payloadKey(const StringBuffer& password, int bits, DataBuffer& key);

// Sets up aes for the payload: key length, CBC, the key, all-zero IV,
// PKCS#7 and no word swapping. Pieces are then decrypted with
// aes.decryptPieceInto.
bool setupPayloadAes(Aes& aes, int bits, const DataBuffer& key);

// Encrypts one piece as a writer of payloads does; replaces out.
bool payloadEncryptPiece(Aes& aes, const DataBuffer& piece, DataBuffer& out, LogBase* log);
