#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

// Converts byte sequences between encodings named by Windows code-page
// numbers: the Unicode forms (1200/1201 UTF-16 LE/BE, 65001 UTF-8, 65000
// UTF-7, 65005/65006 UTF-32 LE/BE) by the library's own code, every other
// served code page through the built-in tables. A character that cannot be
// converted is dropped and the conversion reports false; the rest of the
// text is still converted. A conversion between two encodings other than
// UTF-16 goes through UTF-16 and reports a loss in either step.
class EncodingConvert {
public:
    EncodingConvert() = default;
    virtual ~EncodingConvert() = default;

    // Appends the converted bytes to out. A target of 0 means the source; a
    // source of 0 or equal to the target copies the bytes. False when a
    // character was lost, for a code page that is not served (nothing is
    // appended) and when memory runs out.
    bool convert(int fromCp, int toCp, const void* bytes, uint32_t n, DataBuffer& out,
                 LogBase* log);
    // codePageFromName, then convert; an unknown name appends nothing.
    bool convertFromCharset(const char* charsetName, int toCp, const void* bytes, uint32_t n,
                            DataBuffer& out, LogBase* log);

    // The code page of a charset name (trimmed, case and '_' / '-' ignored);
    // 0 when the name is unknown.
    static int codePageFromName(const char* name);
    // Whether conversions from and to the code page can work: a Unicode form
    // or a code page served through tables (some of which carry no data).
    static bool isCodePageSupported(int codePage);

private:
    bool convertCore(int fromCp, int toCp, const uint8_t* bytes, uint32_t n, DataBuffer& out);
};
