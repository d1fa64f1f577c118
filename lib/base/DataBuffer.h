#pragma once
#include <cstdint>

#include "base/QuiverObject.h"

class LogBase;
class StringBuffer;

// Growable block of raw bytes, owned or borrowed. When a growth fails the
// buffer is left empty and the operation returns false. Using a destroyed
// or corrupted buffer stops the process.
//
// The byte operations are here (base/DataBuffer.cpp); those that treat the
// content as text are defined with the text layer
// (text/DataBufferText.cpp) and loading a file with the platform layer
// (platform/DataBufferLoad.cpp), so that this file needs neither.
class DataBuffer : public QuiverObject {
public:
    DataBuffer();
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    ~DataBuffer() override;

    static DataBuffer* createNew();

    void clear();
    uint32_t getSize() const;
    uint8_t* getData() const;
    uint32_t capacity() const;
    bool isBorrowed() const;
    uint8_t* byteAt(uint32_t index) const;
    bool ensureCapacity(uint32_t n);
    void setSize(uint32_t n);
    void shorten(uint32_t n);
    void removeFromStart(uint32_t n);
    bool shrinkToFit();
    void adoptData(void* block, uint32_t n);   // block from qv::allocBytes
    void borrowData(void* block, uint32_t n);
    void takeFrom(DataBuffer& other);
    void takeFromOrClear(DataBuffer* other);
    void forget();

    bool append(const void* bytes, uint32_t n);
    bool appendExact(const void* bytes, uint32_t n);
    bool appendByte(uint8_t b);
    uint32_t appendUtf8(uint16_t unit);
    bool appendWideString(const char16_t* units);
    bool appendStringBuffer(const StringBuffer& sb);
    bool appendBuffer(const DataBuffer& other);
    bool appendPadding(int scheme, int blockSize);

    bool removePadding(int scheme);
    void swapByteOrder32();
    uint32_t sizeWithoutTrailingZeros() const;
    void removeWideChar(uint16_t unit);
    void replaceWideChar(uint16_t from, uint16_t to);
    // Lower-cases every 16-bit unit: ASCII, U+00C0-U+00DE (except U+00D7),
    // then the simple lower-case mappings of the Basic Multilingual Plane.
    void toLowerWide();
    // Appends the content to out in the named coding ("base64"/"base-64",
    // "qp"/"quoted-printable", "hex"/"hexidecimal", "asc"/"ansi": unchanged;
    // the name trimmed, any case). An unknown name empties out and gives false.
    bool encodeTo(const char* codingName, StringBuffer& out) const;

    // Replaces the content by the whole file at the UTF-8 path, followed
    // in storage by four zero bytes. A failed load leaves the buffer empty.
    bool loadFile(const char* path, LogBase* log);

private:
    void check() const;
    bool reallocExact(uint32_t newCapacity);
    void release();
    bool growFor(uint32_t n);

    uint8_t m_validity;
    bool m_borrowed;
    uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_capacity;
};
