#pragma once
#include <cstdint>

#include "base/QuiverObject.h"

// Growable block of raw bytes, owned or borrowed. When a growth fails the
// buffer is left empty and the operation returns false. Using a destroyed
// or corrupted buffer stops the process.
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
    void adoptData(void* block, uint32_t n);  // block from qv::allocBytes
    void borrowData(void* block, uint32_t n);
    void takeFrom(DataBuffer& other);
    void takeFromOrClear(DataBuffer* other);
    void forget();

    bool append(const void* bytes, uint32_t n);
    bool appendExact(const void* bytes, uint32_t n);
    bool appendByte(uint8_t b);
    uint32_t appendUtf8(uint16_t unit);
    bool appendWideString(const char16_t* units);
    bool appendBuffer(const DataBuffer& other);
    bool appendPadding(int scheme, int blockSize);

    bool removePadding(int scheme);
    void swapByteOrder32();
    uint32_t sizeWithoutTrailingZeros() const;
    void removeWideChar(uint16_t unit);
    void replaceWideChar(uint16_t from, uint16_t to);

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
