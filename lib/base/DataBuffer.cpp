#include "base/DataBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/Memory.h"

namespace {
constexpr uint8_t kAlive = 0xDB;
}

DataBuffer::DataBuffer()
    : m_validity(kAlive), m_borrowed(false), m_data(nullptr), m_size(0), m_capacity(0) {}

DataBuffer::~DataBuffer() {
    release();
    // A volatile store: the compiler may not drop it as a store to a dying
    // object, so that later use is caught.
    *static_cast<volatile uint8_t*>(&m_validity) = 0;
}

DataBuffer* DataBuffer::createNew() { return new (std::nothrow) DataBuffer(); }

void DataBuffer::check() const {
    if (m_validity != kAlive)
        qv::fatalObjectError("DataBuffer used after destruction or corrupted");
}

void DataBuffer::release() {
    if (m_data && !m_borrowed) qv::freeBytes(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_borrowed = false;
}

// Reallocates to exactly newCapacity bytes. On failure the content is lost
// and the buffer is left empty.
bool DataBuffer::reallocExact(uint32_t newCapacity) {
    uint8_t* block = static_cast<uint8_t*>(qv::allocBytes(newCapacity));
    if (!block) {
        release();
        return false;
    }
    uint32_t keep = m_size < newCapacity ? m_size : newCapacity;
    if (keep) std::memcpy(block, m_data, keep);
    release();
    m_data = block;
    m_size = keep;
    m_capacity = newCapacity;
    return true;
}

// The tiered growth policy of append: small buffers grow by at least 20000
// bytes, large ones by a step that rises with their size.
bool DataBuffer::growFor(uint32_t n) {
    static const uint32_t kTiers[] = {12000000, 8000000, 4000000, 3000000,
                                      2000000,  1000000, 100000,  50000};
    uint64_t newCapacity = 0;
    for (uint32_t tier : kTiers) {
        if (n < tier && m_size >= tier) {
            newCapacity = static_cast<uint64_t>(m_size) + tier;
            break;
        }
    }
    if (newCapacity == 0) newCapacity = static_cast<uint64_t>(m_size) + (n > 20000 ? n : 20000);
    if (newCapacity > UINT32_MAX) return false;
    return reallocExact(static_cast<uint32_t>(newCapacity));
}

void DataBuffer::clear() {
    check();
    m_size = 0;
}
uint32_t DataBuffer::getSize() const {
    check();
    return m_size;
}
uint8_t* DataBuffer::getData() const {
    check();
    return m_data;
}
uint32_t DataBuffer::capacity() const {
    check();
    return m_capacity;
}
bool DataBuffer::isBorrowed() const {
    check();
    return m_borrowed;
}

uint8_t* DataBuffer::byteAt(uint32_t index) const {
    check();
    return (m_data && index < m_size) ? m_data + index : nullptr;
}

bool DataBuffer::ensureCapacity(uint32_t n) {
    check();
    if (n == 0) return true;
    if (m_capacity < n) reallocExact(n);
    return m_data != nullptr;
}

void DataBuffer::setSize(uint32_t n) {
    check();
    m_size = n < m_capacity ? n : m_capacity;
}

void DataBuffer::shorten(uint32_t n) {
    check();
    m_size -= n < m_size ? n : m_size;
}

void DataBuffer::removeFromStart(uint32_t n) {
    check();
    if (!m_data) return;
    if (n >= m_size) {
        m_size = 0;
        return;
    }
    std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

bool DataBuffer::shrinkToFit() {
    check();
    if (static_cast<uint64_t>(m_size) + 4 < m_capacity) return reallocExact(m_size + 4);
    return true;
}

void DataBuffer::adoptData(void* block, uint32_t n) {
    check();
    release();
    m_data = static_cast<uint8_t*>(block);
    m_size = m_capacity = n;
}

void DataBuffer::borrowData(void* block, uint32_t n) {
    adoptData(block, n);
    m_borrowed = true;
}

void DataBuffer::takeFrom(DataBuffer& other) {
    check();
    other.check();
    if (&other == this) return;
    release();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    other.forget();
}

void DataBuffer::takeFromOrClear(DataBuffer* other) {
    if (other)
        takeFrom(*other);
    else
        clear();
}

void DataBuffer::forget() {
    check();
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_borrowed = false;
}

bool DataBuffer::append(const void* bytes, uint32_t n) {
    check();
    if (!bytes || n == 0) return true;
    if (static_cast<uint64_t>(m_size) + n > m_capacity && !growFor(n)) return false;
    std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendExact(const void* bytes, uint32_t n) {
    check();
    if (!bytes || n == 0) return true;
    uint64_t need = static_cast<uint64_t>(m_size) + n;
    if (need > UINT32_MAX) return false;
    if (need > m_capacity && !reallocExact(static_cast<uint32_t>(need))) return false;
    std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendByte(uint8_t b) {
    check();
    if (m_size + 1 > m_capacity && !reallocExact(m_size + 10000)) return false;
    m_data[m_size++] = b;
    return true;
}

uint32_t DataBuffer::appendUtf8(uint16_t unit) {
    check();
    uint8_t bytes[3];
    uint32_t n;
    if (unit < 0x80) {
        bytes[0] = static_cast<uint8_t>(unit);
        n = 1;
    } else if (unit < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
        bytes[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        n = 2;
    } else {
        bytes[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
        bytes[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        n = 3;
    }
    if (m_size + n > m_capacity && !reallocExact(m_size + 20000)) return 0;
    std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return n;
}

bool DataBuffer::appendWideString(const char16_t* units) {
    static const char16_t kZero = 0;
    if (!units) return append(&kZero, 2);
    uint32_t n = 0;
    while (units[n]) ++n;
    return append(units, (n + 1) * 2);
}

bool DataBuffer::appendBuffer(const DataBuffer& other) {
    other.check();
    return append(other.m_data, other.m_size);
}

bool DataBuffer::appendPadding(int scheme, int blockSize) {
    check();
    uint32_t block = blockSize == 8 ? 8 : 16;
    uint32_t rest = m_size % block;
    uint32_t count = block - rest;
    if (scheme < 0 || scheme > 4) return true;
    if (rest == 0 && scheme >= 2) return true;
    uint8_t pad[16];
    for (uint32_t i = 0; i < count; ++i) {
        switch (scheme) {
        case 0: pad[i] = static_cast<uint8_t>(count); break;
        case 1:
        case 2: pad[i] = static_cast<uint8_t>(std::rand()); break;
        case 3: pad[i] = 0; break;
        default: pad[i] = 0x20; break;
        }
    }
    if (scheme == 1) pad[count - 1] = static_cast<uint8_t>(count);
    return append(pad, count);
}

bool DataBuffer::removePadding(int scheme) {
    check();
    if ((scheme == 0 || scheme == 1) && m_size > 0) shorten(m_data[m_size - 1]);
    return true;
}

void DataBuffer::swapByteOrder32() {
    check();
    uint32_t i = 0;
    for (; i + 4 <= m_size; i += 4) {
        std::swap(m_data[i], m_data[i + 3]);
        std::swap(m_data[i + 1], m_data[i + 2]);
    }
    uint32_t tail = m_size - i;
    if (tail == 2) std::swap(m_data[i], m_data[i + 1]);
    if (tail == 3) std::swap(m_data[i], m_data[i + 2]);
}

uint32_t DataBuffer::sizeWithoutTrailingZeros() const {
    check();
    if (!m_data) return m_size;
    uint32_t n = m_size;
    while (n > 0 && m_data[n - 1] == 0) --n;
    return n;
}

void DataBuffer::removeWideChar(uint16_t unit) {
    check();
    if (unit == 0 || !m_data) return;
    uint32_t units = m_size / 2, out = 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u;
        std::memcpy(&u, m_data + 2 * i, 2);
        if (u != unit) std::memcpy(m_data + 2 * out++, &u, 2);
    }
    m_size = 2 * out + (m_size & 1);
    if (m_size & 1) m_data[m_size - 1] = m_data[2 * units];
}

void DataBuffer::replaceWideChar(uint16_t from, uint16_t to) {
    check();
    if (from == 0 || to == 0 || !m_data) return;
    for (uint32_t i = 0; i + 2 <= m_size; i += 2) {
        uint16_t u;
        std::memcpy(&u, m_data + i, 2);
        if (u == from) std::memcpy(m_data + i, &to, 2);
    }
}
