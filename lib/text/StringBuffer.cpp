/*
 * Implements StringBuffer, a growable NUL-terminated byte string with a length, a capacity and a
 * growth step, together with integer formatting helpers. When memory cannot be had, a buffer
 * points at the shared one-byte g_emptyText instead of null, so reads still see "". Writers avoid
 * storing into it through endText and releaseData, and the createNew factories return null for
 * such buffers. Queries and edits call check, directly or through the member they delegate to.
 * grow moves the text into a larger block. Rebuilding edits fill a temporary StringBuffer and then
 * move its block in.
 */
#include "text/StringBuffer.h"

#include <cstring>
#include <new>

#include "base/DataBuffer.h"
#include "base/ExtPtrArray.h"
#include "base/Memory.h"
#include "text/XString.h"

namespace {

// m_validity holds this marker while the object lives; the destructor zeroes it so that check
// catches later use.
constexpr uint8_t kAlive = 0xAA;
// Upper bound for the growth step that grow may raise m_increment to.
constexpr int kMaxIncrement = 500000;
// What a string holds when no memory could be had for it. Shared by every
// such string on every thread, so it is never written: endText skips it.
char g_emptyText[1] = {0};

// Puts the terminator at length (0 when data is the shared empty text).
void endText(char* data, int length) {
    if (data != g_emptyText) data[length] = 0;
}

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// May return null; callers hand the result to adopt, which falls back to g_emptyText.
char* allocText(int capacity) {
    return static_cast<char*>(qv::allocBytes(static_cast<size_t>(capacity)));
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Widened to 64 bits. out needs 12 bytes for the longest result, "-2147483648" plus the
// terminator.
int formatInt32(int32_t n, char* out) { return formatInt64(n, out); }

int formatInt64(int64_t n, char* out) {
    // Work on the magnitude as unsigned so that the most negative value is exact.
    uint64_t v = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    int count = 0;
    // Digits come out least significant first and the sign is added last, so -120 is built as
    // "021-" and reversed to "-120". The return value is 4.
    do {
        out[count++] = kDigits[v % 10];
        v /= 10;
    } while (v != 0);
    if (n < 0) out[count++] = '-';
    out[count] = 0;
    reverseBytes(out, count);
    return count;
}

void reverseBytes(char* bytes, int count) {
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

// ---- construction ---------------------------------------------------------

void StringBuffer::adopt(char* block, int capacity) {
    // A null block leaves the string at the shared empty text with capacity 1, so getString still
    // returns "".
    if (block) {
        m_data = block;
        m_capacity = capacity;
    } else {
        m_data = g_emptyText;
        m_capacity = 1;
    }
    m_length = 0;
    endText(m_data, 0);
}

// Tries 202 bytes first and falls back to 4. If both fail, the string is g_emptyText.
StringBuffer::StringBuffer() : m_validity(kAlive), m_increment(202) {
    char* block = allocText(202);
    if (block) {
        adopt(block, 202);
    } else {
        block = allocText(4);
        adopt(block, 4);
    }
}

StringBuffer::StringBuffer(const char* text) : m_validity(kAlive), m_increment(200) {
    int len = text ? static_cast<int>(std::strlen(text)) : 0;
    // The block is exactly len + 1 bytes. If it cannot be had, the text is not copied and the
    // string stays empty; createNew detects this through g_emptyText.
    adopt(allocText(len + 1), len + 1);
    if (m_data != g_emptyText && len > 0) {
        std::memcpy(m_data, text, static_cast<size_t>(len));
        m_length = len;
        m_data[len] = 0;
    }
}

StringBuffer::StringBuffer(const StringBuffer& other)
    : QuiverObject(other), m_validity(kAlive), m_increment(200) {
    other.check();
    int len = other.m_length;
    adopt(allocText(len + 1), len + 1);
    if (m_data != g_emptyText && len > 0) {
        std::memcpy(m_data, other.m_data, static_cast<size_t>(len));
        m_length = len;
        m_data[len] = 0;
    }
}

StringBuffer::StringBuffer(const void* bytes, int count, int increment)
    : m_validity(kAlive), m_increment(increment != 0 ? increment : 200) {
    // A negative count or null bytes gives an empty string. Otherwise count bytes are copied as
    // they are, embedded NULs included in the length.
    if (count < 0 || !bytes) count = 0;
    adopt(allocText(count + 1), count + 1);
    if (m_data != g_emptyText && count > 0) {
        std::memcpy(m_data, bytes, static_cast<size_t>(count));
        m_length = count;
        m_data[count] = 0;
    }
}

StringBuffer::StringBuffer(int increment) : m_validity(kAlive) {
    // A non-positive increment becomes 200, and the first block is exactly one increment in size.
    m_increment = increment > 0 ? increment : 200;
    adopt(allocText(m_increment), m_increment);
}

StringBuffer::~StringBuffer() {
    releaseData();
    // A volatile store: the compiler may not drop it as a store to a dying
    // object, so that later use is caught.
    *static_cast<volatile uint8_t*>(&m_validity) = 0;
}

void StringBuffer::releaseData() {
    if (m_data != g_emptyText) qv::freeBytes(m_data);
    m_data = g_emptyText;
}

// Null covers both a failed new and a failed block allocation, so a non-null result always owns
// real storage.
StringBuffer* StringBuffer::createNew() {
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (sb && sb->m_data == g_emptyText) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createNew(const char* text) {
    StringBuffer* sb = new (std::nothrow) StringBuffer(text);
    if (sb && sb->m_data == g_emptyText) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createWithIncrement(int increment) {
    StringBuffer* sb = new (std::nothrow) StringBuffer(increment);
    if (sb && sb->m_data == g_emptyText) {
        delete sb;
        return nullptr;
    }
    return sb;
}

void StringBuffer::check() const {
    if (m_validity != kAlive)
        qv::fatalObjectError("StringBuffer used after destruction or corrupted");
}

// Makes room for `needed` more bytes when length + needed reaches the
// capacity; see the growth rule in the header comment of the library docs.
bool StringBuffer::grow(int needed, bool plusOne, bool adjustIncrement) {
    // No growth while length + needed stays below capacity, which leaves a byte for the
    // terminator. E.g. length 10 and capacity 202 fit needed = 191 (201 < 202), but needed = 192
    // grows to 10 + 192 + 1 + m_increment when plusOne is set.
    if (m_length + needed < m_capacity) return true;
    int64_t want = static_cast<int64_t>(m_length) + needed + (plusOne ? 1 : 0) + m_increment;
    if (want > INT32_MAX) return false;
    int newCapacity = static_cast<int>(want);
    char* block = allocText(newCapacity);
    if (!block) return false;
    // length + 1 carries the terminator over; from g_emptyText this copies its single zero byte.
    std::memcpy(block, m_data, static_cast<size_t>(m_length) + 1);
    releaseData();
    m_data = block;
    m_capacity = newCapacity;
    // The step rises to half the new capacity, capped at kMaxIncrement. E.g. increment 200 and new
    // capacity 1000 give 500, so later growth adds larger blocks.
    if (adjustIncrement && m_increment < newCapacity && m_increment < kMaxIncrement) {
        m_increment = newCapacity / 2 < kMaxIncrement ? newCapacity / 2 : kMaxIncrement;
    }
    return true;
}

// ---- queries --------------------------------------------------------------

const char* StringBuffer::getString() const {
    check();
    return m_data;
}
int StringBuffer::getSize() const {
    check();
    return m_length;
}
int StringBuffer::capacity() const {
    check();
    return m_capacity;
}
int StringBuffer::growthIncrement() const {
    check();
    return m_increment;
}

bool StringBuffer::containsChar(char c) const {
    check();
    return std::memchr(m_data, c, static_cast<size_t>(m_length)) != nullptr;
}

bool StringBuffer::contains(const char* text) const {
    check();
    // strstr stops at the first NUL, so only text before an embedded NUL is searched.
    return text && std::strstr(m_data, text) != nullptr;
}

bool StringBuffer::containsIgnoreCase(const char* text) const {
    check();
    if (!text) return false;
    size_t n = std::strlen(text);
    // ASCII-only case folding, found by trying each start position in turn.
    size_t len = std::strlen(m_data);
    if (n > len) return false;
    for (size_t i = 0; i + n <= len; ++i) {
        size_t k = 0;
        while (k < n && asciiLower(m_data[i + k]) == asciiLower(text[k])) ++k;
        if (k == n) return true;
    }
    return false;
}

bool StringBuffer::beginsWith(const char* text) const {
    check();
    if (!text) return false;
    // An empty text matches every string, because strncmp over 0 bytes returns 0.
    return std::strncmp(m_data, text, std::strlen(text)) == 0;
}

bool StringBuffer::endsWith(const char* text) const {
    check();
    if (!text) return false;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(m_length)) return false;
    return std::memcmp(m_data + m_length - n, text, n) == 0;
}

bool StringBuffer::equals(const char* text) const {
    check();
    // A null text equals only the empty string.
    if (!text) return m_length == 0;
    return std::strcmp(m_data, text) == 0;
}

bool StringBuffer::equalsSb(const StringBuffer& other) const {
    check();
    other.check();
    // Compares m_length bytes, so embedded NULs count here, unlike in equals.
    return m_length == other.m_length &&
           std::memcmp(m_data, other.m_data, static_cast<size_t>(m_length)) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char* text) const {
    check();
    if (!text) return m_length == 0;
    const char* a = m_data;
    // Walks until a mismatch or the end of this string; the last compare is true only if both
    // strings end together. E.g. "abc" against "ABCd" stops at the NUL and compares 0 with 'd',
    // giving false.
    while (*a && asciiLower(*a) == asciiLower(*text)) {
        ++a;
        ++text;
    }
    return asciiLower(*a) == asciiLower(*text);
}

bool StringBuffer::is7bit(int count) const {
    check();
    // A count of zero or less, or one past the length, checks the whole string; replaceChar relies
    // on is7bit(0).
    int n = (count <= 0 || count > m_length) ? m_length : count;
    for (int i = 0; i < n; ++i)
        if (static_cast<uint8_t>(m_data[i]) & 0x80) return false;
    return true;
}

char StringBuffer::lastChar() const {
    check();
    return m_length > 0 ? m_data[m_length - 1] : 0;
}

char StringBuffer::charAt(int index) const {
    check();
    return (index >= 0 && index < m_length) ? m_data[index] : 0;
}

int StringBuffer::intValue() const {
    check();
    const char* p = m_data;
    bool negative = false;
    // An optional sign, then leading zeros skipped, then digits up to the first non-digit. E.g.
    // "-0042x" gives -42 and "" gives 0.
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    while (*p == '0') ++p;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int>(negative ? 0u - v : v);
}

// ---- appending ------------------------------------------------------------

void StringBuffer::clear() {
    check();
    m_length = 0;
    // The block and its capacity are kept.
    endText(m_data, 0);
}

bool StringBuffer::append(const char* text) {
    check();
    if (!text || !*text) return true;
    int n = static_cast<int>(std::strlen(text));
    // plusOne, because the memcpy below also copies the terminator.
    if (!grow(n, true, true)) return false;
    std::memcpy(m_data + m_length, text, static_cast<size_t>(n) + 1);
    m_length += n;
    return true;
}

bool StringBuffer::appendN(const void* bytes, int count) {
    check();
    if (!bytes || count <= 0) return true;
    if (!grow(count, false, true)) return false;
    std::memcpy(m_data + m_length, bytes, static_cast<size_t>(count));
    m_length += count;
    m_data[m_length] = 0;
    while (m_length > 0 && m_data[m_length - 1] == 0) --m_length;
    return true;
}

bool StringBuffer::appendChar(char c) { return appendCharN(c, 1); }

bool StringBuffer::appendCharN(char c, int count) {
    check();
    if (count < 1) return true;
    if (!grow(count, true, true)) return false;
    std::memset(m_data + m_length, c, static_cast<size_t>(count));
    m_length += count;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::appendSb(const StringBuffer& other) {
    other.check();
    return appendN(other.m_data, other.m_length);
}

bool StringBuffer::appendInt(int32_t n) {
    // Room for "-2147483648" and the terminator.
    char digits[12];
    formatInt32(n, digits);
    return append(digits);
}

bool StringBuffer::appendUInt(uint32_t n) {
    // Room for the 20 digits formatInt64 can produce, plus the terminator.
    char digits[21];
    formatInt64(n, digits);
    return append(digits);
}

bool StringBuffer::appendHexDump(const void* bytes, int count) {
    check();
    static const char kHex[] = "0123456789ABCDEF";
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    char scratch[128];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        // Each byte adds at most 3 characters, so flushing above 124 keeps the NUL at index 127 or
        // below. The output has two hex digits per byte, a space after every second byte and a
        // newline after every 16th, e.g. 01 02 03 gives "0102 03".
        if (used > 128 - 4) {
            scratch[used] = 0;
            if (!append(scratch)) return false;
            used = 0;
        }
        scratch[used++] = kHex[p[i] >> 4];
        scratch[used++] = kHex[p[i] & 15];
        int inLine = (i % 16) + 1;
        if (inLine == 16)
            scratch[used++] = '\n';
        else if (inLine % 2 == 0)
            scratch[used++] = ' ';
    }
    scratch[used] = 0;
    return append(scratch);
}

bool StringBuffer::prepend(const char* text) {
    check();
    if (!text || !*text) return true;
    int n = static_cast<int>(std::strlen(text));
    // Copy first: the text may lie inside this string.
    StringBuffer copy(text, n, 0);
    // The copy's allocation failure shows as g_emptyText.
    if (copy.m_data == g_emptyText) return false;
    // adjustIncrement is false, so prepending never raises the growth step.
    if (!grow(n, true, false)) return false;
    // The shift moves the terminator too (m_length + 1 bytes).
    std::memmove(m_data + n, m_data, static_cast<size_t>(m_length) + 1);
    std::memcpy(m_data, copy.m_data, static_cast<size_t>(n));
    m_length += n;
    return true;
}

bool StringBuffer::setString(const char* text) {
    check();
    if (!text || !*text) {
        clear();
        return true;
    }
    // The text is copied first, since it may point into this string's block, which setSb can free
    // while growing.
    StringBuffer copy(text);
    if (copy.m_data == g_emptyText) return false;
    return setSb(copy);
}

bool StringBuffer::setSb(const StringBuffer& other) {
    check();
    other.check();
    if (&other == this) return true;
    int n = other.m_length;
    // Grows only when the other text does not fit. The needed value is counted past the current
    // length, so the new capacity is n + 1 + m_increment.
    if (n >= m_capacity && !grow(n - m_length, true, true)) return false;
    std::memcpy(m_data, other.m_data, static_cast<size_t>(n));
    m_length = n;
    // n may be 0 while this string holds the shared empty text, so the terminator goes through
    // endText.
    endText(m_data, n);
    return true;
}

// Moves the other string's block in without copying. The other string gets a fresh block sized by
// its increment, or g_emptyText if that fails. An empty source only clears this string.
bool StringBuffer::takeFrom(StringBuffer& other) {
    check();
    other.check();
    if (&other == this) return true;
    clear();
    if (other.m_length == 0) return true;
    releaseData();
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_increment = other.m_increment;
    int fresh = other.m_increment > 0 ? other.m_increment : 200;
    other.m_data = g_emptyText;
    other.adopt(allocText(fresh), fresh);
    return true;
}

bool StringBuffer::takeFromDataBuffer(DataBuffer& buffer) {
    check();
    clear();
    uint32_t size = buffer.getSize();
    // The buffer is read as text plus one trailing byte, e.g. 6 bytes "hello\0" give length 5.
    // Sizes below 2 or above INT32_MAX leave this string empty, the buffer untouched, and return
    // true.
    if (size < 2 || size > static_cast<uint32_t>(INT32_MAX)) return true;
    uint8_t* block = buffer.getData();
    uint32_t capacity = buffer.capacity();
    bool borrowed = buffer.isBorrowed();
    if (borrowed) {
        // Borrowed storage is not ours to free; copy it instead.
        if (!appendN(block, static_cast<int>(size - 1))) return false;
        buffer.clear();
        return true;
    }
    // The DataBuffer's block becomes this string's storage and is later freed through releaseData.
    buffer.forget();
    releaseData();
    m_data = reinterpret_cast<char*>(block);
    m_capacity = static_cast<int32_t>(capacity);
    m_length = static_cast<int32_t>(size - 1);
    m_data[m_length] = 0;
    // A taken buffer starts with a growth step of 1024.
    m_increment = 1024;
    return true;
}

bool StringBuffer::ensureRoom(int count) {
    check();
    return count <= 0 || grow(count, true, true);
}

bool StringBuffer::shrinkToFit() {
    check();
    // Reallocates only when more than 4 bytes are spare; the new capacity is length + 1.
    if (m_capacity <= m_length + 4) return true;
    char* block = allocText(m_length + 1);
    if (!block) return false;
    std::memcpy(block, m_data, static_cast<size_t>(m_length) + 1);
    releaseData();
    m_data = block;
    m_capacity = m_length + 1;
    return true;
}

// ---- editing --------------------------------------------------------------

void StringBuffer::trim() {
    check();
    // Trailing blanks go first, then leading ones; only space, tab, CR and LF count, e.g. "  a b
    // \n" becomes "a b".
    int end = m_length;
    while (end > 0 && isBlank(m_data[end - 1])) --end;
    int start = 0;
    while (start < end && isBlank(m_data[start])) ++start;
    if (start > 0) std::memmove(m_data, m_data + start, static_cast<size_t>(end - start));
    m_length = end - start;
    endText(m_data, m_length);
}

void StringBuffer::shorten(int count) {
    check();
    if (count <= 0) return;
    // Removing as many bytes as the length or more leaves the string empty.
    m_length = count >= m_length ? 0 : m_length - count;
    endText(m_data, m_length);
}

void StringBuffer::removeRange(int position, int count) {
    check();
    // Out-of-range requests are ignored, not clipped, e.g. position 3 with count 5 on length 6
    // changes nothing.
    if (position < 0 || count <= 0 || position >= m_length || position + count > m_length) return;
    std::memmove(m_data + position, m_data + position + count,
                 static_cast<size_t>(m_length - position - count) + 1);
    m_length -= count;
}

void StringBuffer::removeChar(char c) { removeCharFrom(c, 0); }

void StringBuffer::removeCharFrom(char c, int position) {
    check();
    if (position < 0) position = 0;
    // Compacts in place from position on; the bytes before it are kept even if they match.
    int out = position;
    for (int i = position; i < m_length; ++i)
        if (m_data[i] != c) m_data[out++] = m_data[i];
    // The length and terminator change only when something was removed.
    if (out < m_length) {
        m_length = out;
        m_data[m_length] = 0;
    }
}

void StringBuffer::replaceCharBytewise(char from, char to) {
    check();
    for (int i = 0; i < m_length; ++i)
        if (m_data[i] == from) m_data[i] = to;
}

bool StringBuffer::replaceChar(char from, char to) {
    check();
    // Nothing to replace, so the string is untouched.
    if (!std::memchr(m_data, from, static_cast<size_t>(m_length))) return true;
    if (is7bit(0)) {
        replaceCharBytewise(from, to);
        return true;
    }
    // Text with bytes of 0x80 and above is decoded as UTF-8 into an XString, replaced there, and
    // copied back as UTF-8.
    XString text;
    if (!text.setFromUtf8N(m_data, m_length)) return false;
    text.replaceAnsiChar(from, to);
    text.getUtf8();
    return setSb(text.getUtf8Sb());
}

bool StringBuffer::replaceFirst(const char* find, const char* replacement) {
    check();
    // False also when find is absent, so false does not only mean a failure.
    if (!find || !*find || !replacement) return false;
    const char* hit = std::strstr(m_data, find);
    if (!hit) return false;
    int at = static_cast<int>(hit - m_data);
    // The result is built as the prefix, the replacement and the rest after the match, e.g.
    // "a-b-c" with "-" and "+" gives "a+b-c".
    StringBuffer result(m_data, at, 0);
    if (!result.append(replacement) || !result.append(hit + std::strlen(find))) return false;
    return setSb(result);
}

bool StringBuffer::replaceLast(const char* find, const char* replacement) {
    check();
    if (!find || !*find || !replacement) return false;
    size_t n = std::strlen(find);
    const char* last = nullptr;
    // Hits are searched without overlap and the last one is kept, e.g. "aaa" with "aa" finds index
    // 0 only.
    for (const char* hit = std::strstr(m_data, find); hit; hit = std::strstr(hit + n, find))
        last = hit;
    if (!last) return false;
    int at = static_cast<int>(last - m_data);
    StringBuffer result(m_data, at, 0);
    if (!result.append(replacement) || !result.append(last + n)) return false;
    return setSb(result);
}

int StringBuffer::replaceAll(const char* find, const char* replacement) {
    check();
    // Returns the number of replacements; 0 both when nothing matches and when memory runs out.
    if (!find || !*find) return 0;
    size_t n = std::strlen(find);
    const char* hit = std::strstr(m_data, find);
    if (!hit) return 0;
    // The string restarts from a fresh block and is rebuilt piece by piece.
    StringBuffer rebuilt;
    if (rebuilt.m_data == g_emptyText) return 0;
    int count = 0;
    const char* rest = m_data;
    for (; hit; hit = std::strstr(rest, find)) {
        if (!rebuilt.appendN(rest, static_cast<int>(hit - rest))) return 0;
        // A null replacement deletes each match.
        if (replacement && !rebuilt.append(replacement)) return 0;
        rest = hit + n;
        ++count;
    }
    if (!rebuilt.append(rest)) return 0;
    // rebuilt's block is moved in and rebuilt is set to g_emptyText, so its destructor frees
    // nothing. E.g. "a,b,,c" with "," and ";" gives "a;b;;c" and returns 3.
    releaseData();
    m_data = rebuilt.m_data;
    m_capacity = rebuilt.m_capacity;
    m_length = rebuilt.m_length;
    m_increment = rebuilt.m_increment;
    rebuilt.m_data = g_emptyText;
    return count;
}

void StringBuffer::keepSafeChars() {
    check();
    int out = 0;
    for (int i = 0; i < m_length; ++i) {
        unsigned char c = static_cast<unsigned char>(m_data[i]);
        // Keeps ASCII letters and digits, "!-.:_", and every byte from 0x80 up, e.g. "a b/c.é"
        // becomes "abc.é".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '!' || c == '-' || c == '.' || c == ':' || c == '_' || c >= 0x80;
        if (keep) m_data[out++] = static_cast<char>(c);
    }
    m_length = out;
    endText(m_data, out);
}

void StringBuffer::toLowerCase() {
    check();
    for (int i = 0; i < m_length; ++i) {
        unsigned char c = static_cast<unsigned char>(m_data[i]);
        // Works byte by byte, adding 0x20 to A–Z and to 0xC0–0xDF, e.g. 0xC9 becomes 0xE9.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            m_data[i] = static_cast<char>(c + 0x20);
    }
}

bool StringBuffer::xmlEscape() {
    check();
    // Only &, <, > and " are escaped; without any of them the string is left alone.
    if (!std::strpbrk(m_data, "&<>\"")) return true;
    StringBuffer escaped;
    for (const char* p = m_data; *p; ++p) {
        const char* entity = *p == '&'   ? "&amp;"
                             : *p == '<' ? "&lt;"
                             : *p == '>' ? "&gt;"
                             : *p == '"' ? "&quot;"
                                         : nullptr;
        if (!(entity ? escaped.append(entity) : escaped.appendChar(*p))) return false;
    }
    // The escaped block is moved in without copying.
    return takeFrom(escaped);
}

bool StringBuffer::toCrlf() {
    check();
    // Without LF only the CRs are stripped.
    if (!containsChar('\n')) {
        removeChar('\r');
        return true;
    }
    StringBuffer converted;
    for (int i = 0; i < m_length; ++i) {
        char c = m_data[i];
        // Every CR is dropped and every LF becomes CRLF, e.g. "a\r\nb\rc" becomes "a\r\nbc".
        bool ok = c == '\r'   ? true
                  : c == '\n' ? converted.appendN("\r\n", 2)
                              : converted.appendChar(c);
        if (!ok) return false;
    }
    return takeFrom(converted);
}

bool StringBuffer::toLf() {
    check();
    if (!contains("\r\n")) return true;
    // True when at least one CRLF was replaced, which the test above ensures unless memory runs
    // out.
    return replaceAll("\r\n", "\n") > 0;
}

bool StringBuffer::split(ExtPtrArray& tokens, const char* delimiters, bool honourQuotes,
                         bool honourBackslashes) const {
    check();
    // An empty string yields no tokens, not one empty token.
    if (m_length == 0) return true;
    if (!delimiters) delimiters = "";
    StringBuffer* token = createNew();
    if (!token) return false;
    bool escaped = false, inQuotes = false;
    // Quote characters and backslashes stay in the tokens. A delimiter inside quotes or after a
    // backslash is kept as text. Adjacent delimiters give empty tokens, and the final token is
    // always added, so "a," gives "a" and "".
    for (const char* p = m_data; *p; ++p) {
        char c = *p;
        bool ok;
        if (escaped) {
            ok = token->appendChar(c);
            escaped = false;
        } else if (honourBackslashes && c == '\\') {
            ok = token->appendChar(c);
            escaped = true;
        } else if (honourQuotes && c == '"') {
            ok = token->appendChar(c);
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            ok = token->appendChar(c);
        } else if (std::strchr(delimiters, c)) {
            token->shrinkToFit();
            // On success the array holds the token and a new one is started; on failure the token
            // is deleted below.
            ok = tokens.append(token);
            if (ok) {
                token = createNew();
                // Tokens already appended stay in tokens when this fails.
                if (!token) return false;
            }
        } else {
            ok = token->appendChar(c);
        }
        if (!ok) {
            delete token;
            return false;
        }
    }
    token->shrinkToFit();
    if (!tokens.append(token)) {
        delete token;
        return false;
    }
    return true;
}
