#include "crypto/PasswordEncryption.h"

#include <memory>

#include "base/DataBuffer.h"
#include "crypto/PbeCiphers.h"
#include "log/LogBase.h"

namespace {

DataBuffer* encryptPadded(DataBuffer& in, int code, int keyBits, const StringBuffer& password,
                          LogBase* log) {
    PbeCiphers ciphers(code);
    return ciphers.setKey(keyBits, password) ? ciphers.encryptPadded(in, log) : nullptr;
}

DataBuffer* decryptUnpad(const DataBuffer& in, int code, int keyBits, const StringBuffer& password,
                         LogBase* log) {
    PbeCiphers ciphers(code);
    return ciphers.setKey(keyBits, password) ? ciphers.decryptUnpad(in, log) : nullptr;
}

}  // namespace

bool pbeEncryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes,
                      uint32_t n, DataBuffer& out, LogBase* log) {
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !bytes) return false;
    DataBuffer copy;
    if (!copy.append(bytes, n) || !copy.appendPadding(0, 16)) {
        if (log) log->logAllocationFailure(1011, n + 16);
        return false;
    }
    std::unique_ptr<DataBuffer> result(encryptPadded(copy, code, keyBits, *password, log));
    if (!result) return false;
    out.takeFrom(*result);
    return true;
}

bool pbeDecryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes,
                      uint32_t n, DataBuffer& out, LogBase* log) {
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !bytes) return false;
    DataBuffer in;
    if (code == kPbeNone) {
        out.clear();
        return out.append(bytes, n);
    }
    in.borrowData(const_cast<uint8_t*>(bytes), n);
    std::unique_ptr<DataBuffer> result(decryptUnpad(in, code, keyBits, *password, log));
    if (!result) return false;
    result->removePadding(0);
    out.takeFrom(*result);
    return true;
}

DataBuffer* pbeDecryptToNewBuffer(const DataBuffer& in, int code, int keyBits,
                                  const StringBuffer& password, LogBase* log) {
    if (code < kPbeAes || code > kPbeBlowfish) return nullptr;
    return decryptUnpad(in, code, keyBits, password, log);
}

DataBuffer* pbeEncryptPaddedToNewBuffer(DataBuffer& in, int code, int keyBits,
                                        const StringBuffer& password, LogBase* log) {
    return encryptPadded(in, code, keyBits, password, log);
}
