/*
 * Implements EncodingConvert: it maps charset names to code-page numbers through a fixed alias
 * table and converts byte sequences between code pages. convert handles the targets that
 * convertCore does not write directly (UTF-16 BE, UTF-7 and UTF-32). For these it first converts
 * to UTF-16 LE or UTF-8 in a scratch buffer and then reshapes that result. convertCore removes a
 * byte-order mark and brings the source to UTF-16 LE or UTF-8. It then copies, converts directly,
 * or goes through UTF-16 LE. The success flags of all stages are ANDed, so a loss at any stage
 * makes the call return false while the converted text stays appended.
 */
#include "text/EncodingConvert.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "text/CodePageTables.h"
#include "text/StringBuffer.h"
#include "text/UnicodeForms.h"

namespace {

// Code-page numbers of the Unicode forms, which are converted by the library's own routines and
// not through tables.
constexpr int kUtf16Le = 1200;
constexpr int kUtf16Be = 1201;
constexpr int kUtf8 = 65001;
constexpr int kUtf7 = 65000;
constexpr int kUtf32Le = 65005;
constexpr int kUtf32Be = 65006;

bool isIso2022(int cp) { return (cp >= 50220 && cp <= 50222) || cp == 50225; }

bool isUnicodeForm(int cp) {
    return cp == kUtf16Le || cp == kUtf16Be || cp == kUtf8 || cp == kUtf7 || cp == kUtf32Le ||
           cp == kUtf32Be;
}

// Both ends of any conversion must pass this test: a Unicode form, or a code page that
// isTableCodePage accepts.
bool isServed(int cp) { return isUnicodeForm(cp) || isTableCodePage(cp); }

// Swaps the bytes of each 16-bit unit into out; an odd last byte is dropped.
bool appendSwapped16(const uint8_t* p, uint32_t n, DataBuffer& out) {
    // Clearing the low bit drops a trailing odd byte, e.g. n = 5 gives even = 4, so the fifth byte
    // is never appended.
    uint32_t even = n & ~1u;
    uint32_t start = out.getSize();
    if (!out.append(p, even)) return false;
    // d is read after the append, so it points at the storage that now holds the copied units; the
    // swap is done in place there.
    uint8_t* d = out.getData() + start;
    for (uint32_t i = 0; i < even; i += 2) {
        uint8_t t = d[i];
        d[i] = d[i + 1];
        d[i + 1] = t;
    }
    return true;
}

struct NamedCodePage {
    const char* name;
    int codePage;
};

// Keys are lower-case and use '-' because codePageFromName lower-cases the name and turns '_' into
// '-' before it compares. Several aliases share a number, e.g. "korean" and "ksc5601" both give
// 949. The table is scanned in order.
const NamedCodePage kNames[] = {
    {"big5", 950},           {"ebcdic", 37},         {"euc-jp", 51932},
    {"euc-cn", 51936},       {"euc-kr", 51949},      {"euc-tw", 51950},
    {"gb2312", 936},         {"iso-8859-1", 28591},  {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},   {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},   {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"ks-c-5601-1987", 949}, {"korean", 949},        {"ks-c-5601", 949},
    {"ks-c5601", 949},       {"ksc5601", 949},       {"ksc-5601", 949},
    {"ks-c-5601-1989", 949}, {"koi8-r", 20866},      {"koi", 20866},
    {"koi8", 20866},         {"koi8r", 20866},       {"koi8-u", 21866},
    {"koi8-ru", 21866},      {"shift-jis", 932},     {"sjis", 932},
    {"sen-850200-b", 20107}, {"swedish", 20107},     {"us-ascii", 20127},
    {"utf-8", 65001},        {"utf-7", 65000},       {"utf-16", 1200},
    {"ucs-2", 1200},         {"unicode", 1200},      {"unicodefffe", 1201},
    {"windows-1250", 1250},  {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253},  {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256},  {"windows-1257", 1257}, {"windows-1258", 1258},
    {"windows-874", 874},
};

}  // namespace

bool EncodingConvert::isCodePageSupported(int codePage) { return isServed(codePage); }

int EncodingConvert::codePageFromName(const char* name) {
    // A null name counts as unknown.
    if (!name) return 0;
    StringBuffer key(name);
    key.trim();
    // The length is tested after trimming, so "  ab " becomes "ab" and returns 0 without a scan.
    if (key.getSize() < 3) return 0;
    key.toLowerCase();
    // E.g. " Shift_JIS" becomes "shift-jis", which matches 932.
    key.replaceCharBytewise('_', '-');
    for (const NamedCodePage& n : kNames)
        if (key.equals(n.name)) return n.codePage;
    return 0;
}

bool EncodingConvert::convertFromCharset(const char* charsetName, int toCp, const void* bytes,
                                         uint32_t n, DataBuffer& out, LogBase* log) {
    int cp = codePageFromName(charsetName);
    // An unknown name fails before convert runs, so nothing is appended.
    if (cp == 0) return false;
    return convert(cp, toCp, bytes, n, out, log);
}

bool EncodingConvert::convert(int fromCp, int toCp, const void* bytes, uint32_t n, DataBuffer& out,
                              LogBase* log) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A target of 0 becomes the source, so the next test copies the bytes unchanged.
    if (toCp == 0) toCp = fromCp;
    // The copy happens even when the code page is not served, because isServed is not consulted on
    // this path.
    if (fromCp == 0 || fromCp == toCp) return out.append(p, n);
    // The code pages that isIso2022 matches are refused before any served check.
    if (isIso2022(fromCp) || isIso2022(toCp)) return false;
    // These four targets take two steps. convertCore writes an intermediate into step: UTF-8 for
    // the UTF-32 targets, UTF-16 LE for the other two. The intermediate is then reshaped into out.
    if (toCp == kUtf16Be || toCp == kUtf7 || toCp == kUtf32Le || toCp == kUtf32Be) {
        if (!isServed(fromCp)) return false;
        DataBuffer step;
        const bool toUtf32 = toCp == kUtf32Le || toCp == kUtf32Be;
        // result keeps convertCore's loss flag, and the reshaping still runs on whatever was
        // converted.
        bool result = convertCore(fromCp, toUtf32 ? kUtf8 : kUtf16Le, p, n, step);
        if (toCp == kUtf16Be) return appendSwapped16(step.getData(), step.getSize(), out) && result;
        if (toCp == kUtf7) return utf16ToUtf7(step.getData(), step.getSize(), out) && result;
        // An empty intermediate, e.g. from empty input or a BOM-only source, appends nothing and
        // returns convertCore's flag.
        if (step.getSize() == 0) return result;
        return utf8ToUtf32(step.getData(), step.getSize(), toCp == kUtf32Be, out) && result;
    }
    // Every other target is written into out by convertCore in one call.
    return convertCore(fromCp, toCp, p, n, out);
}

bool EncodingConvert::convertCore(int a, int b, const uint8_t* p, uint32_t n, DataBuffer& out) {
    // Both code pages are checked before the input is looked at, so an unserved pair fails even
    // for empty input.
    if (!isServed(a) || !isServed(b)) return false;
    // Null or empty input succeeds with nothing appended.
    if (!p || n == 0) return true;
    // A byte-order mark overrides the declared UTF-16 byte order. E.g. a = 1201 with bytes FF FE
    // 41 00 becomes a = 1200, with p at 41 00 and n = 2. Without a mark the declared order stands.
    if ((a == kUtf16Le || a == kUtf16Be) && n >= 2) {
        if (p[0] == 0xFF && p[1] == 0xFE) {
            a = kUtf16Le;
            p += 2;
            n -= 2;
        } else if (p[0] == 0xFE && p[1] == 0xFF) {
            a = kUtf16Be;
            p += 2;
            n -= 2;
        }
    } else if (a == kUtf8 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        n -= 3;
    }
    // Input that held only a byte-order mark yields nothing and succeeds.
    if (n == 0) return true;
    // After the mark has resolved the order, identical forms are copied raw, e.g. a 1201 source
    // starting FF FE with a 1200 target.
    if (a == b) return out.append(p, n);

    // Bring the source to UTF-16 little-endian or UTF-8.
    DataBuffer normalised;
    bool sourceOk = true;
    // After this block a is UTF-16 LE, UTF-8 or a table code page, which are the only sources the
    // code below handles.
    if (a == kUtf16Be || a == kUtf7 || a == kUtf32Le || a == kUtf32Be) {
        if (a == kUtf16Be) {
            // An odd byte count loses its last byte and marks the source as lossy.
            sourceOk = appendSwapped16(p, n, normalised) && (n & 1) == 0;
            a = kUtf16Le;
        } else if (a == kUtf7) {
            sourceOk = utf7ToUtf16(p, n, normalised);
            a = kUtf16Le;
        } else {
            sourceOk = utf32ToUtf8(p, n, a == kUtf32Be, normalised);
            a = kUtf8;
        }
        // From here p and n refer to normalised, which lives until the function returns.
        p = normalised.getData();
        n = normalised.getSize();
    }
    // E.g. UTF-32 to UTF-8 ends here as a copy of the decoded bytes.
    if (a == b) return out.append(p, n) && sourceOk;

    if (a == kUtf16Le) {
        if (b == kUtf8) return utf16ToUtf8(p, n, out) && sourceOk;
        return tableFromUnicode(b, p, n, out) && sourceOk;
    }
    if (b == kUtf16Le) {
        if (a == kUtf8) return utf8ToUtf16(p, n, out) && sourceOk;
        return tableToUnicode(a, p, n, out) && sourceOk;
    }
    // Neither side is UTF-16: go through it. A character lost in either
    // step makes the result false.
    DataBuffer wide;
    // Both steps run even when the first one loses characters, so the partial text still reaches
    // out.
    bool first = a == kUtf8 ? utf8ToUtf16(p, n, wide) : tableToUnicode(a, p, n, wide);
    bool second = b == kUtf8 ? utf16ToUtf8(wide.getData(), wide.getSize(), out)
                             : tableFromUnicode(b, wide.getData(), wide.getSize(), out);
    return first && second && sourceOk;
}
