#pragma once
#include <cstdint>

class DataBuffer;
class StringBuffer;

// Base64 with the standard alphabet and '=' padding, no line breaks.
void encodeBase64(const void* bytes, uint32_t n, StringBuffer& out);
// The same with a caller-supplied alphabet of 64 characters.
void encodeBase64WithAlphabet(const void* bytes, uint32_t n, const char* alphabet,
                              StringBuffer& out);

// Decodes Base64 text: blanks, line breaks and characters outside '+'..'z'
// are skipped, '=' or a zero byte ends the text. Returns a block from
// qv::allocBytes (the caller frees it with qv::freeBytes) holding outLength
// bytes; null with outLength 0 for a null or empty text or when memory runs
// out. Characters inside '+'..'z' but outside the alphabet are not rejected:
// they decode to meaningless bits, so only valid Base64 should be passed.
uint8_t* decodeBase64(const char* text, uint32_t length, uint32_t& outLength);

// The quoted-printable and hexadecimal text codings. Encoders append to out;
// a failed append leaves out shorter.
class ContentCoding {
public:
    ContentCoding() = default;
    virtual ~ContentCoding() = default;

    // Quoted-printable with soft line breaks before the maximum line length,
    // a leading '.' or "From " escaped, and blanks before a line end encoded.
    void encodeQuotedPrintable(const void* bytes, uint32_t n, StringBuffer& out) const;
    // Two upper-case hexadecimal digits per byte, no separators.
    void encodeHex(const void* bytes, uint32_t n, StringBuffer& out) const;

private:
    int m_maxLineLength = 76;
};

// Appends bytes to out in the named coding ("base64"/"base-64",
// "qp"/"quoted-printable", "hex"/"hexidecimal", "asc"/"ansi": unchanged;
// the name trimmed, any case). An unknown name empties out and gives false.
bool encodeByName(const DataBuffer& bytes, const char* codingName, StringBuffer& out);
