#include "crypto/Aes.h"

#include <cstring>
#include <utility>

#include "base/CpuFeatures.h"
#include "crypto/PasswordKey.h"
#include "log/LogBase.h"

namespace {

const aeskernels::Kernels& kernels() { return aeskernels::activeKernels(); }

}  // namespace

namespace aeskernels {

const Kernels& activeKernels() {
    static const Kernels& chosen = []() -> const Kernels& {
#if defined(__i386__) || defined(__x86_64__)
        if (cpuFeatures().aesni && cpuFeatures().sse41) return aesniKernels();
#endif
        return portableKernels();
    }();
    return chosen;
}

}  // namespace aeskernels

int Aes::setKeyLength(int bits) {
    if (bits > 192) {
        m_keyLengthCode = 2;
        return 256;
    }
    if (bits < 129) {
        m_keyLengthCode = 0;
        return 128;
    }
    m_keyLengthCode = 1;
    return 192;
}

bool Aes::setKeyFromBuffer(const DataBuffer& key) {
    return setKeyFromBytes(key.getData(), key.getSize());
}

bool Aes::setKeyFromBytes(const void* bytes, uint32_t n) {
    m_key.clear();
    return m_key.append(bytes, n);
}

bool Aes::setKeyFromPassword(const StringBuffer& password) {
    return passwordKey32(password, m_key);
}

void Aes::setIv(const DataBuffer& iv) {
    uint32_t n = iv.getSize() < 16 ? iv.getSize() : 16;
    std::memset(m_iv, 0, sizeof m_iv);
    if (n) std::memcpy(m_iv, iv.getData(), n);
}

bool Aes::prepare(int mode, int direction) {
    uint8_t key[32] = {};
    uint32_t have = m_key.getSize() < 32 ? m_key.getSize() : 32;
    if (have) std::memcpy(key, m_key.getData(), have);
    m_notReady = 1;
    if ((mode != kModeCbc && mode != kModeCtr) ||
        (direction != kEncrypt && direction != kDecrypt) || m_keyLengthCode < 0 ||
        m_keyLengthCode > 2)
        return false;
    m_mode = mode;
    m_direction = direction;
    aeskernels::Schedule enc;
    aeskernels::expandKey(key, 16 + 8 * m_keyLengthCode, enc);
    if (direction == kDecrypt)
        aeskernels::makeDecryptSchedule(enc, m_schedule);
    else
        m_schedule = enc;
    m_notReady = 0;
    return true;
}

namespace {

// Whole blocks of a byte count, as bytes.
inline uint32_t wholeBlocks(uint32_t n) { return n & ~15u; }

}  // namespace

int Aes::encryptCbcBits(const uint8_t* in, int bits, uint8_t* out, DataBuffer& iv, bool keepIv) {
    if (iv.getSize() < 16) {
        static const uint8_t kZeros[16] = {};
        iv.append(kZeros, 16);
    }
    if (!keepIv && iv.getSize() >= 16) std::memcpy(m_iv, iv.getData(), 16);
    return encryptCbc(in, bits, out);
}

int Aes::encryptCbc(const uint8_t* in, int bits, uint8_t* out) {
    if (m_notReady) return kNotReady;
    if (m_direction != kEncrypt) return kWrongDirection;
    if (!in || bits <= 0) return kNothingToDo;
    if (m_mode != kModeCbc) return kBadMode;
    size_t blocks = static_cast<size_t>(bits) / 128;
    uint8_t chain[16];
    std::memcpy(chain, m_iv, 16);
    kernels().encryptCbc(m_schedule, in, out, blocks, chain);
    return static_cast<int>(blocks * 128);
}

bool Aes::decryptCbc(const uint8_t* in, int bits, uint8_t* out, uint32_t& outBytes, LogBase* log) {
    uint8_t chain[16];
    std::memcpy(chain, m_iv, 16);
    outBytes = 0;
    if (m_notReady) {
        if (log) log->logError("AES not initialized.");
        return false;
    }
    return decryptCbcChained(in, bits, out, outBytes, chain, false, log);
}

bool Aes::decryptCbcChained(const uint8_t* in, int bits, uint8_t* out, uint32_t& outBytes,
                            uint8_t chain[16], bool useStoredIv, LogBase* log) {
    outBytes = 0;
    if (m_notReady) {
        if (log) log->logError("AES not yet initialized.");
        return false;
    }
    if (m_direction != kDecrypt) {
        if (log) log->logError("AES key schedule is not prepared for decryption.");
        return false;
    }
    if (!in || bits <= 0) return true;
    if (useStoredIv) std::memcpy(chain, m_iv, 16);
    size_t blocks = static_cast<size_t>(bits) / 128;
    kernels().decryptCbc(m_schedule, in, out, blocks, chain);
    outBytes = static_cast<uint32_t>(blocks * 16);
    return true;
}

void Aes::ctrCrypt(uint8_t* data, uint32_t n, uint8_t counter[16], uint8_t keystream[16],
                   int& position) {
    uint32_t i = 0;
    for (; i < n && position < 16; ++i) data[i] ^= keystream[position++];
    uint32_t blocks = (n - i) / 16;
    if (blocks) {
        kernels().ctrXor(m_schedule, counter, data + i, blocks);
        i += blocks * 16;
    }
    for (; i < n; ++i) {
        if (position == 16) {
            for (int k = 0; k < 8 && ++counter[k] == 0; ++k) {
            }
            kernels().encryptBlock(m_schedule, counter, keystream);
            position = 0;
        }
        data[i] ^= keystream[position++];
    }
}

// CBC-encrypts the whole blocks of in from the stored IV into a new buffer.
DataBuffer* Aes::runEncrypt(const DataBuffer& in, int failurePoint, LogBase* log) {
    DataBuffer* out = DataBuffer::createNew();
    if (!out) {
        if (log) log->logAllocationFailure(failurePoint, in.getSize());
        return nullptr;
    }
    uint32_t n = wholeBlocks(in.getSize());
    if (in.getSize() == 0) return out;
    if (!out->ensureCapacity(in.getSize() + 16)) {
        if (log) log->logAllocationFailure(failurePoint, in.getSize() + 16);
        delete out;
        return nullptr;
    }
    if (m_notReady || m_direction != kEncrypt || m_mode != kModeCbc) {
        if (log) log->logError("AES not prepared for CBC encryption.");
        delete out;
        return nullptr;
    }
    uint8_t chain[16];
    std::memcpy(chain, m_iv, 16);
    kernels().encryptCbc(m_schedule, in.getData(), out->getData(), n / 16, chain);
    out->setSize(n);
    return out;
}

DataBuffer* Aes::encryptRaw(const DataBuffer& in, LogBase* log) {
    if (in.getSize()) prepare(m_mode, kEncrypt);
    return runEncrypt(in, 1000, log);
}

DataBuffer* Aes::encryptRawWithIv(const DataBuffer& in, DataBuffer& iv, LogBase* log) {
    setIv(iv);
    return runEncrypt(in, 1001, log);
}

namespace {

// Pads in for the duration of one encryption and restores its size after.
template <typename Fn>
DataBuffer* encryptWithPadding(DataBuffer& in, int scheme, int failurePoint, LogBase* log,
                               Fn encrypt) {
    if (in.getSize() == 0) return DataBuffer::createNew();
    uint32_t original = in.getSize();
    if (!in.appendPadding(scheme, 16)) {
        if (log) log->logAllocationFailure(failurePoint, original + 16);
        return nullptr;
    }
    DataBuffer* out = encrypt();
    in.setSize(original);
    return out;
}

}  // namespace

DataBuffer* Aes::encryptPaddedWithIv(DataBuffer& in, DataBuffer& iv, LogBase* log) {
    setIv(iv);
    return encryptWithPadding(in, m_paddingScheme, 1002, log,
                              [&] { return runEncrypt(in, 1002, log); });
}

DataBuffer* Aes::encryptPadded(DataBuffer& in, LogBase* log) {
    if (in.getSize()) prepare(m_mode, kEncrypt);
    return encryptWithPadding(in, m_paddingScheme, 1003, log,
                              [&] { return runEncrypt(in, 1003, log); });
}

void Aes::unpad(DataBuffer& out) {
    out.shorten(out.getSize() - unpaddedLength(out.getData(), out.getSize()));
}

uint32_t Aes::unpaddedLength(uint8_t* data, uint32_t length) const {
    if (length == 0) return 0;
    if (m_swapWords)
        for (uint32_t i = 0; i + 4 <= length; i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    if (m_paddingScheme != 0 && m_paddingScheme != 1) return length;
    const uint32_t pad = data[length - 1];
    return pad < length ? length - pad : 0;
}

DataBuffer* Aes::runDecryptChained(const DataBuffer& in, uint8_t chain[16], bool unpadResult,
                                   int failurePoint, LogBase* log) {
    DataBuffer* out = DataBuffer::createNew();
    if (!out) {
        if (log) log->logAllocationFailure(failurePoint, in.getSize());
        return nullptr;
    }
    if (in.getSize() == 0) return out;
    if (!out->ensureCapacity(in.getSize() + 32)) {
        if (log) log->logAllocationFailure(failurePoint, in.getSize() + 32);
        delete out;
        return nullptr;
    }
    if (m_notReady || m_direction != kDecrypt) {
        if (log)
            log->logError(m_notReady ? "AES not yet initialized."
                                     : "AES key schedule is not prepared for decryption.");
        delete out;
        return nullptr;
    }
    uint32_t n = wholeBlocks(in.getSize());
    kernels().decryptCbc(m_schedule, in.getData(), out->getData(), n / 16, chain);
    out->setSize(n);
    if (unpadResult) unpad(*out);
    return out;
}

DataBuffer* Aes::decryptChained(const DataBuffer& in, uint8_t chain[16], LogBase* log) {
    if (in.getSize()) prepare(m_mode, kDecrypt);
    return runDecryptChained(in, chain, false, 1007, log);
}

DataBuffer* Aes::decryptChainedUnprepared(const DataBuffer& in, uint8_t chain[16], LogBase* log) {
    return runDecryptChained(in, chain, false, 1004, log);
}

DataBuffer* Aes::decryptChainedUnpad(const DataBuffer& in, uint8_t chain[16], LogBase* log) {
    return runDecryptChained(in, chain, true, 1005, log);
}

DataBuffer* Aes::decryptUnpad(const DataBuffer& in, LogBase* log) {
    if (in.getSize() == 0) {
        if (log) log->logError("Input data size is 0.");
        return DataBuffer::createNew();
    }
    prepare(m_mode, kDecrypt);
    uint8_t chain[16];
    std::memcpy(chain, m_iv, 16);
    DataBuffer* out = runDecryptChained(in, chain, false, 1006, log);
    if (!out) {
        if (log && !m_notReady) log->logError("AES decryption failed");
        return nullptr;
    }
    uint32_t before = out->getSize();
    unpad(*out);
    if (before && out->getSize() == 0 && log) {
        log->logDataInt64("outSizeBeforeUnpadding", before);
        log->logDataInt("outSizeAfterUnpadding", 0);
    }
    return out;
}

bool Aes::decryptPieceInto(const DataBuffer& in, DataBuffer& out, LogBase* log) {
    uint32_t n = in.getSize();
    if (n == 0) return true;
    prepare(m_mode, kDecrypt);
    if (n > UINT32_MAX - 32 || !out.ensureCapacity(n + 32)) {
        if (log) log->logAllocationFailure(1071, n);
        return false;
    }
    out.setSize(n);
    if (m_notReady) {
        if (log) log->logError("AES not initialized.");
        return false;
    }
    uint8_t chain[16];
    std::memcpy(chain, m_iv, 16);
    uint32_t whole = wholeBlocks(n);
    kernels().decryptCbc(m_schedule, in.getData(), out.getData(), whole / 16, chain);
    out.setSize(whole);
    unpad(out);
    return true;
}

bool Aes::decryptPieceInPlace(uint8_t* data, uint32_t& length, LogBase* log) {
    if (length == 0) return true;
    prepare(m_mode, kDecrypt);
    if (m_notReady) {
        if (log) log->logError("AES not initialized.");
        return false;
    }
    uint8_t chain[16];
    std::memcpy(chain, m_iv, 16);
    const uint32_t whole = wholeBlocks(length);
    kernels().decryptCbc(m_schedule, data, data, whole / 16, chain);
    length = unpaddedLength(data, whole);
    return true;
}
