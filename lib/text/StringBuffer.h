#pragma once
#include <cstdint>

#include "base/QuiverObject.h"

class DataBuffer;
class ExtPtrArray;

// Growable, always zero-terminated byte string; UTF-8 by convention.
// Operations that allocate return false when memory runs out and leave the
// string as it was. Using a destroyed or corrupted string stops the process.
class StringBuffer : public QuiverObject {
public:
    StringBuffer();
    explicit StringBuffer(const char* text);
    StringBuffer(const StringBuffer& other);
    StringBuffer(const void* bytes, int count, int increment);
    explicit StringBuffer(int increment);
    StringBuffer& operator=(const StringBuffer&) = delete;
    ~StringBuffer() override;

    // Heap strings; null when the string's storage could not be allocated.
    static StringBuffer* createNew();
    static StringBuffer* createNew(const char* text);
    static StringBuffer* createWithIncrement(int increment);

    const char* getString() const;
    int getSize() const;
    int capacity() const;
    int growthIncrement() const;

    void clear();
    bool append(const char* text);
    bool appendN(const void* bytes, int count);
    bool appendChar(char c);
    bool appendCharN(char c, int count);
    bool appendSb(const StringBuffer& other);
    bool appendInt(int32_t n);
    bool appendUInt(uint32_t n);
    bool appendHexDump(const void* bytes, int count);
    // The system's message text for the last error or for code; then the
    // whole string is trimmed.
    bool prepend(const char* text);
    bool setString(const char* text);
    bool setSb(const StringBuffer& other);
    bool takeFrom(StringBuffer& other);
    bool takeFromDataBuffer(DataBuffer& buffer);
    bool ensureRoom(int count);
    bool shrinkToFit();

    void trim();
    void shorten(int count);
    void removeRange(int position, int count);
    void removeChar(char c);
    void removeCharFrom(char c, int position);
    void replaceCharBytewise(char from, char to);
    // Replaces one character by another, both taken as characters of the
    // ANSI code page; a text that is not pure ASCII is edited as UTF-16 so
    // that no UTF-8 sequence is cut. Nothing happens when the byte from does
    // not occur.
    bool replaceChar(char from, char to);
    bool replaceFirst(const char* find, const char* replacement);
    bool replaceLast(const char* find, const char* replacement);
    int replaceAll(const char* find, const char* replacement);
    void keepSafeChars();
    void toLowerCase();
    bool xmlEscape();
    bool toCrlf();
    bool toLf();
    bool split(ExtPtrArray& tokens, const char* delimiters, bool honourQuotes,
               bool honourBackslashes) const;

    bool containsChar(char c) const;
    bool contains(const char* text) const;
    bool containsIgnoreCase(const char* text) const;
    bool beginsWith(const char* text) const;
    bool endsWith(const char* text) const;
    bool equals(const char* text) const;
    bool equalsSb(const StringBuffer& other) const;
    bool equalsIgnoreCase(const char* text) const;
    bool is7bit(int count) const;
    char lastChar() const;
    char charAt(int index) const;
    int intValue() const;

private:
    void check() const;
    bool grow(int needed, bool plusOne, bool adjustIncrement);
    void adopt(char* block, int capacity);
    void releaseData();

    uint8_t m_validity;
    char* m_data;
    int32_t m_capacity;
    int32_t m_length;
    int32_t m_increment;
};

// Decimal forms written into a caller's buffer (at least 12 bytes for 32
// bits, 21 for 64); each returns the number of characters, sign included,
// and zero-terminates.
int formatInt32(int32_t n, char* out);
int formatInt64(int64_t n, char* out);
void reverseBytes(char* bytes, int count);
