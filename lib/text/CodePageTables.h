#pragma once
#include <cstdint>

class DataBuffer;
class CodePageMap;
class UnicodeLookup;

// The process-wide registry of code-page tables. Each code page's structure
// for one direction is unpacked from its table text on first use and kept
// for the life of the process. Safe from any thread: a structure is
// published once, whole, and only read afterwards.

// Whether the code page is served through tables (with or without data).
bool isTableCodePage(int codePage);

// The structure for the direction to Unicode: a 256-entry lookup for a
// one-byte code page, a hash table for a multi-byte one. Null for a code
// page not served or when memory runs out.
const UnicodeLookup* ensureLookupToUnicode(int codePage);
const CodePageMap* ensureHashToUnicode(int codePage);
// The hash table for the direction from Unicode.
const CodePageMap* ensureHashFromUnicode(int codePage);

// Code-page bytes to UTF-16 little-endian, appended to out. A byte sequence
// without a mapping is dropped and the result is false.
bool tableToUnicode(int codePage, const uint8_t* bytes, uint32_t n, DataBuffer& out);
bool convertToUnicodeByLookup(const UnicodeLookup& lookup, const uint8_t* bytes, uint32_t n,
                              DataBuffer& out);

// UTF-16 little-endian to code-page bytes, appended to out. A unit without
// a mapping is dropped and the result is false; an odd last byte is dropped.
bool tableFromUnicode(int codePage, const uint8_t* utf16, uint32_t n, DataBuffer& out);
