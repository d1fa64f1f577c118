#include "crypto/Blowfish.h"

#include <cstring>

#include "crypto/BlowfishTables.h"
#include "crypto/PasswordKey.h"
#include "log/LogBase.h"

namespace {

inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Runs cipher over the halves of each 8-byte block of in (the last one
// zero-filled when partial) and stores the results in out.
template <class Cipher>
void eachBlock(const uint8_t* in, uint8_t* out, uint32_t n, Cipher cipher) {
    for (uint32_t at = 0; at < n; at += 8) {
        uint8_t block[8] = {};
        std::memcpy(block, in + at, n - at < 8 ? n - at : 8);
        uint32_t l = load32le(block), r = load32le(block + 4);
        cipher(l, r);
        store32le(out + at, l);
        store32le(out + at + 4, r);
    }
}

}  // namespace

int Blowfish::setKeyLength(int bits) {
    int b = bits > 448 ? 448 : bits;
    b -= b % 8;
    m_keyBits = b < 40 ? 40 : b;
    return m_keyBits;
}

bool Blowfish::setKeyFromBytes(const void* bytes, uint32_t n) {
    m_key.clear();
    return m_key.append(bytes, n);
}

bool Blowfish::setKeyFromPassword(const StringBuffer& password) {
    return passwordKey32(password, m_key);
}

uint32_t Blowfish::f(uint32_t x) const {
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) +
           m_s[3][x & 0xFF];
}

void Blowfish::encryptHalves(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= m_p[i];
        r ^= f(l);
        r ^= m_p[i + 1];
        l ^= f(r);
    }
    left = r ^ m_p[17];
    right = l ^ m_p[16];
}

void Blowfish::decryptHalves(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= m_p[i];
        r ^= f(l);
        r ^= m_p[i - 1];
        l ^= f(r);
    }
    left = r ^ m_p[0];
    right = l ^ m_p[1];
}

void Blowfish::keySchedule() {
    std::memcpy(m_p, blowfish::kPiWords, sizeof m_p);
    std::memcpy(m_s, blowfish::kPiWords + 18, sizeof m_s);
    uint8_t key[64] = {};
    const uint32_t keyBytes = static_cast<uint32_t>(m_keyBits / 8);
    const uint32_t have = m_key.getSize() < keyBytes ? m_key.getSize() : keyBytes;
    if (have) std::memcpy(key, m_key.getData(), have);
    for (uint32_t i = 0, at = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b, at = (at + 1) % keyBytes) word = word << 8 | key[at];
        m_p[i] ^= word;
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        encryptHalves(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    for (auto& box : m_s)
        for (int i = 0; i < 256; i += 2) {
            encryptHalves(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void Blowfish::encryptEcb(const uint8_t* in, uint8_t* out, uint32_t n) const {
    eachBlock(in, out, n, [this](uint32_t& l, uint32_t& r) { encryptHalves(l, r); });
}

void Blowfish::decryptEcb(const uint8_t* in, uint8_t* out, uint32_t n) const {
    eachBlock(in, out, n, [this](uint32_t& l, uint32_t& r) { decryptHalves(l, r); });
}

DataBuffer* Blowfish::run(const DataBuffer& in, bool encrypt, bool unpad, int failurePoint,
                          LogBase* log) {
    const uint32_t n = in.getSize();
    const uint32_t rounded = (n + 7) & ~7u;
    DataBuffer* out = DataBuffer::createNew();
    if (!out || (n && (rounded < n || !out->ensureCapacity(rounded)))) {
        if (log) log->logAllocationFailure(failurePoint, rounded);
        delete out;
        return nullptr;
    }
    if (n == 0) return out;
    if (encrypt)
        encryptEcb(in.getData(), out->getData(), n);
    else
        decryptEcb(in.getData(), out->getData(), n);
    out->setSize(rounded);
    if (unpad) {
        if (m_swapWords) out->swapByteOrder32();
        out->removePadding(m_paddingScheme);
    }
    return out;
}

DataBuffer* Blowfish::runPadded(DataBuffer& in, int failurePoint, LogBase* log) {
    if (in.getSize() == 0) return DataBuffer::createNew();
    uint32_t original = in.getSize();
    if (!in.appendPadding(m_paddingScheme, 16)) {
        if (log) log->logAllocationFailure(failurePoint, original + 16);
        return nullptr;
    }
    DataBuffer* out = run(in, true, false, failurePoint, log);
    in.setSize(original);
    return out;
}

DataBuffer* Blowfish::encrypt(const DataBuffer& in, LogBase* log) {
    keySchedule();
    return run(in, true, false, 1008, log);
}

DataBuffer* Blowfish::encryptScheduled(const DataBuffer& in, LogBase* log) {
    return run(in, true, false, 1009, log);
}

DataBuffer* Blowfish::encryptPaddedScheduled(DataBuffer& in, LogBase* log) {
    return runPadded(in, 1010, log);
}

DataBuffer* Blowfish::encryptPadded(DataBuffer& in, LogBase* log) {
    keySchedule();
    return runPadded(in, 1011, log);
}

DataBuffer* Blowfish::decryptUnpad(const DataBuffer& in, LogBase* log) {
    keySchedule();
    return run(in, false, true, 1012, log);
}

DataBuffer* Blowfish::decrypt(const DataBuffer& in, LogBase* log) {
    keySchedule();
    return run(in, false, false, 1013, log);
}

DataBuffer* Blowfish::decryptScheduled(const DataBuffer& in, LogBase* log) {
    return run(in, false, false, 1014, log);
}

DataBuffer* Blowfish::decryptUnpadScheduled(const DataBuffer& in, LogBase* log) {
    return run(in, false, true, 1015, log);
}
