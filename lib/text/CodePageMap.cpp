#include "text/CodePageMap.h"

#include <cstring>
#include <new>

#include "base/Memory.h"

namespace {

uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

CodePageMap::CodePageMap(uint32_t bucketCount, uint8_t** buckets)
    : m_bucketCount(bucketCount), m_buckets(buckets) {}

CodePageMap* CodePageMap::createNew(uint32_t bucketCount) {
    if (bucketCount == 0) return nullptr;
    size_t bytes = sizeof(uint8_t*) * bucketCount;
    uint8_t** buckets = static_cast<uint8_t**>(qv::allocBytes(bytes));
    if (!buckets) return nullptr;
    std::memset(buckets, 0, bytes);
    CodePageMap* table = new (std::nothrow) CodePageMap(bucketCount, buckets);
    if (!table) qv::freeBytes(buckets);
    return table;
}

CodePageMap::~CodePageMap() {
    for (uint32_t i = 0; i < m_bucketCount; ++i) qv::freeBytes(m_buckets[i]);
    qv::freeBytes(m_buckets);
}

uint32_t CodePageMap::bucketOf(const uint8_t* key, int keyLength) const {
    uint32_t v = 0;
    for (int i = 0; i < keyLength && i < 4; ++i) v |= uint32_t(key[i]) << (8 * i);
    return v % m_bucketCount;
}

// Bytes in use in a bucket block, not counting its closing zero.
uint32_t CodePageMap::blockLength(const uint8_t* block) {
    uint32_t pos = 0;
    while (block[pos] != 0) {
        pos += 1 + block[pos];
        pos += 1 + block[pos];
    }
    return pos;
}

bool CodePageMap::insertMapping(const uint8_t* key, int keyLength, const uint8_t* value,
                                int valueLength) {
    if (keyLength < 1 || keyLength > 4 || valueLength < 0 || valueLength > 255) return false;
    uint8_t*& block = m_buckets[bucketOf(key, keyLength)];
    uint32_t used = block ? blockLength(block) : 0;
    uint32_t entry = 2 + static_cast<uint32_t>(keyLength + valueLength);
    uint8_t* grown = static_cast<uint8_t*>(qv::allocBytes(used + entry + 1));
    if (!grown) return false;
    if (used) std::memcpy(grown, block, used);
    uint8_t* e = grown + used;
    *e++ = static_cast<uint8_t>(keyLength);
    std::memcpy(e, key, static_cast<size_t>(keyLength));
    e += keyLength;
    *e++ = static_cast<uint8_t>(valueLength);
    if (valueLength) std::memcpy(e, value, static_cast<size_t>(valueLength));
    e += valueLength;
    *e = 0;
    qv::freeBytes(block);
    block = grown;
    return true;
}

bool CodePageMap::removeMapping(const uint8_t* key, int keyLength) {
    if (keyLength < 1 || keyLength > 4) return false;
    uint8_t*& block = m_buckets[bucketOf(key, keyLength)];
    if (!block) return true;
    uint32_t used = blockLength(block);
    uint8_t* rebuilt = static_cast<uint8_t*>(qv::allocBytes(used + 1));
    if (!rebuilt) return false;
    uint32_t in = 0, out = 0;
    while (block[in] != 0) {
        uint32_t k = block[in];
        uint32_t size = 2 + k + block[in + 1 + k];
        bool same =
            k == static_cast<uint32_t>(keyLength) && std::memcmp(block + in + 1, key, k) == 0;
        if (!same) {
            std::memcpy(rebuilt + out, block + in, size);
            out += size;
        }
        in += size;
    }
    rebuilt[out] = 0;
    qv::freeBytes(block);
    block = rebuilt;
    return true;
}

void CodePageMap::lookupMapping(const uint8_t* key, int keyLength, uint8_t* out,
                                int& outLength) const {
    outLength = 0;
    if (keyLength < 1 || keyLength > 4) return;
    const uint8_t* block = m_buckets[bucketOf(key, keyLength)];
    if (!block) return;
    for (uint32_t pos = 0; block[pos] != 0;) {
        uint32_t k = block[pos];
        const uint8_t* value = block + pos + 1 + k;
        if (k == static_cast<uint32_t>(keyLength) && std::memcmp(block + pos + 1, key, k) == 0) {
            outLength = value[0];
            std::memcpy(out, value + 1, value[0]);
            return;
        }
        pos += 1 + k + 1 + value[0];
    }
}

bool CodePageMap::invertInto(CodePageMap& other) const {
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        const uint8_t* block = m_buckets[b];
        if (!block) continue;
        for (uint32_t pos = 0; block[pos] != 0;) {
            uint32_t k = block[pos];
            const uint8_t* value = block + pos + 1 + k;
            if (value[0] >= 1 && value[0] <= 4 &&
                !other.insertMapping(value + 1, value[0], block + pos + 1, int(k)))
                return false;
            pos += 1 + k + 1 + value[0];
        }
    }
    return true;
}

bool CodePageMap::buildFromComplete(const uint8_t* body, uint32_t n, Direction direction) {
    auto add = [&](const uint8_t* code, int codeLength, uint16_t unit) {
        const uint8_t u[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
        return direction == Direction::ToUnicode ? insertMapping(code, codeLength, u, 2)
                                                 : insertMapping(u, 2, code, codeLength);
    };
    uint32_t pos = 0;
    uint8_t byte = 0;
    uint16_t unit = 0;
    for (;;) {  // one-byte run: byte delta, code-point delta
        if (pos >= n) return false;
        if (body[pos] == 0) {
            ++pos;
            break;
        }
        if (n - pos < 3) return false;
        byte = static_cast<uint8_t>(byte + body[pos]);
        unit = static_cast<uint16_t>(unit + readLe16(body + pos + 1));
        if (!add(&byte, 1, unit)) return false;
        pos += 3;
    }
    uint16_t code = 0;
    unit = 0;
    for (;;) {  // two-byte run: code delta, code-point delta
        if (n - pos < 2) return false;
        uint16_t delta = readLe16(body + pos);
        if (delta == 0) return true;
        if (n - pos < 4) return false;
        code = static_cast<uint16_t>(code + delta);
        unit = static_cast<uint16_t>(unit + readLe16(body + pos + 2));
        const uint8_t key[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        if (!add(key, 2, unit)) return false;
        pos += 4;
    }
}

bool CodePageMap::buildFromDiffs(const uint8_t* body, uint32_t n) {
    uint32_t pos = 0;
    for (;;) {  // keys whose entries go
        if (n - pos < 2) return false;
        if (readLe16(body + pos) == 0) {
            pos += 2;
            break;
        }
        if (!removeMapping(body + pos, 2)) return false;
        pos += 2;
    }
    for (;;) {  // one-byte values: value, key
        if (pos >= n) return false;
        if (body[pos] == 0) {
            ++pos;
            break;
        }
        if (n - pos < 3) return false;
        if (!removeMapping(body + pos + 1, 2) || !insertMapping(body + pos + 1, 2, body + pos, 1))
            return false;
        pos += 3;
    }
    for (;;) {  // two-byte values: value, key
        if (n - pos < 2) return false;
        if (readLe16(body + pos) == 0) return true;
        if (n - pos < 4) return false;
        if (!removeMapping(body + pos + 2, 2) || !insertMapping(body + pos + 2, 2, body + pos, 2))
            return false;
        pos += 4;
    }
}
