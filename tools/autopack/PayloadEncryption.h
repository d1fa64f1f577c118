#pragma once
#include "payload/SealParameters.h"

class DataBuffer;
class PayloadSeal;

// How the payload being written is encrypted: not at all, with the MD5 key
// and AES-CBC that every reader of the format knows, or with authenticated
// encryption (docs/payload-encryption.md). The keys belong to the caller
// and outlive every writer and encoder made with them.
struct PayloadEncryption {
    enum Mode { kNone, kCompatible, kAuthenticated };
    Mode mode = kNone;
    int keyBits = 256;                  // kCompatible: 128, 192 or 256
    const DataBuffer* key = nullptr;    // kCompatible: the payload key
    const PayloadSeal* seal = nullptr;  // kAuthenticated: the derived keys
    SealParameters parameters;          // kAuthenticated: the authEncryption argument
};
