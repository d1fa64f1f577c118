#pragma once
#include <cstdint>

class DataBuffer;

// The library's own converters between the Unicode encoding forms. Each
// appends to out and returns false when characters were lost (or memory ran
// out); UTF-16 is little-endian.

// A surrogate pair becomes one four-byte sequence, a surrogate without its
// partner a three-byte sequence of its own; a zero unit produces nothing.
// An odd last byte is dropped (false).
bool utf16ToUtf8(const uint8_t* utf16, uint32_t n, DataBuffer& out);
// Characters beyond the Basic Multilingual Plane become surrogate pairs; a
// byte that does not start a well-formed sequence is dropped (false) and
// decoding goes on with the next one.
bool utf8ToUtf16(const uint8_t* utf8, uint32_t n, DataBuffer& out);

// Strict UTF-8 <-> UTF-32: an illegal or truncated sequence ends the
// conversion (false); values above U+10FFFF become U+FFFD.
bool utf8ToUtf32(const uint8_t* utf8, uint32_t n, bool bigEndian, DataBuffer& out);
bool utf32ToUtf8(const uint8_t* utf32, uint32_t n, bool bigEndian, DataBuffer& out);

// UTF-7 (RFC 2152).
bool utf16ToUtf7(const uint8_t* utf16, uint32_t n, DataBuffer& out);
bool utf7ToUtf16(const uint8_t* utf7, uint32_t n, DataBuffer& out);
