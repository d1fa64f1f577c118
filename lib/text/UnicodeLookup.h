#pragma once
#include <cstdint>

// The UTF-16 code unit of each byte of a one-byte code page; 0 means the
// byte has no mapping (byte 0 maps to 0).
class UnicodeLookup {
public:
    virtual ~UnicodeLookup() = default;
    uint16_t units[256] = {};
};
