#include "crypto/TwoFish.h"

#include <cstring>

#include "crypto/PasswordKey.h"
#include "log/LogBase.h"

// Four arbitrary constants; changing them would make stored data unreadable.
const uint32_t TwoFish::kDefaultIv[4] = {0x7E3A91C5u, 0x2B64D08Fu, 0xC19E5A37u, 0x5D0F36E2u};

int TwoFish::setKeyLength(int bits) {
    m_keyBits = bits > 192 ? 256 : bits > 128 ? 192 : 128;
    return m_keyBits;
}

bool TwoFish::setKeyFromBytes(const void* bytes, uint32_t n) {
    m_key.clear();
    return m_key.append(bytes, n);
}

bool TwoFish::setKeyFromPassword(const StringBuffer& password) {
    return passwordKey32(password, m_key);
}

// The key schedule is the same for both directions.
void TwoFish::makeKey(int direction) {
    uint8_t key[64] = {};
    uint32_t n = m_key.getSize() < 64 ? m_key.getSize() : 64;
    if (n) std::memcpy(key, m_key.getData(), n);
    twofish::expandKey(key, m_keyBits / 8, m_schedule);
    m_keyed = true;
}

DataBuffer* TwoFish::run(const DataBuffer& in, bool encrypt, const DataBuffer* ivIn,
                         DataBuffer* ivOut, Finish finish, int failurePoint, LogBase* log) {
    DataBuffer* out = DataBuffer::createNew();
    if (!out || (in.getSize() && !out->ensureCapacity(in.getSize() + 16))) {
        if (log) log->logAllocationFailure(failurePoint, in.getSize() + 16);
        delete out;
        return nullptr;
    }
    if (in.getSize() == 0) return out;
    if (!m_keyed) {
        if (log) log->logError("Twofish key not set.");
        delete out;
        return nullptr;
    }
    uint8_t chain[16] = {};
    if (!ivIn) {
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                chain[4 * i + b] = static_cast<uint8_t>(kDefaultIv[i] >> (8 * b));
    } else if (ivIn->getSize() >= 16) {
        std::memcpy(chain, ivIn->getData(), 16);
    }
    const uint32_t n = in.getSize() & ~15u;
    const uint8_t* src = in.getData();
    uint8_t* dst = out->getData();
    for (uint32_t at = 0; at < n; at += 16) {
        uint8_t block[16];
        if (encrypt) {
            for (int i = 0; i < 16; ++i) block[i] = src[at + i] ^ chain[i];
            twofish::encryptBlock(m_schedule, block, chain);
            std::memcpy(dst + at, chain, 16);
        } else {
            twofish::decryptBlock(m_schedule, src + at, block);
            for (int i = 0; i < 16; ++i) dst[at + i] = block[i] ^ chain[i];
            std::memcpy(chain, src + at, 16);
        }
    }
    out->setSize(n);
    if (finish == kUnpadThenSwap) out->removePadding(m_paddingScheme);
    if (finish != kNone && m_swapWords) out->swapByteOrder32();
    if (ivOut) {
        ivOut->clear();
        if (!ivOut->append(chain, 16) && log) log->logAllocationFailure(failurePoint, 16);
    }
    return out;
}

DataBuffer* TwoFish::runPadded(DataBuffer& in, const DataBuffer* ivIn, int failurePoint,
                               LogBase* log) {
    if (in.getSize() == 0) return DataBuffer::createNew();
    uint32_t original = in.getSize();
    if (!in.appendPadding(m_paddingScheme, 16)) {
        if (log) log->logAllocationFailure(failurePoint, original + 16);
        return nullptr;
    }
    DataBuffer* out = run(in, true, ivIn, nullptr, kNone, failurePoint, log);
    in.setSize(original);
    return out;
}

DataBuffer* TwoFish::encryptIvOut(const DataBuffer& in, DataBuffer& ivOut, LogBase* log) {
    makeKey(kEncrypt);
    return run(in, true, nullptr, &ivOut, kNone, 1051, log);
}

DataBuffer* TwoFish::encryptIvInOut(const DataBuffer& in, DataBuffer& iv, LogBase* log) {
    return run(in, true, &iv, &iv, kNone, 1052, log);
}

DataBuffer* TwoFish::encryptPaddedIvIn(DataBuffer& in, const DataBuffer& iv, LogBase* log) {
    return runPadded(in, &iv, 1053, log);
}

DataBuffer* TwoFish::decryptIvOut(const DataBuffer& in, DataBuffer& ivOut, LogBase* log) {
    makeKey(kDecrypt);
    return run(in, false, nullptr, &ivOut, kSwap, 1054, log);
}

DataBuffer* TwoFish::decryptIvInOut(const DataBuffer& in, DataBuffer& iv, LogBase* log) {
    return run(in, false, &iv, &iv, kSwap, 1055, log);
}

DataBuffer* TwoFish::decryptUnpadIvIn(const DataBuffer& in, const DataBuffer& iv, LogBase* log) {
    return run(in, false, &iv, nullptr, kUnpadThenSwap, 1056, log);
}

DataBuffer* TwoFish::encryptPadded(DataBuffer& in, LogBase* log) {
    makeKey(kEncrypt);
    return runPadded(in, nullptr, 1057, log);
}

DataBuffer* TwoFish::decryptUnpad(const DataBuffer& in, LogBase* log) {
    makeKey(kDecrypt);
    return run(in, false, nullptr, nullptr, kUnpadThenSwap, 1058, log);
}
