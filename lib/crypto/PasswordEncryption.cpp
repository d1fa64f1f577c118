#include "crypto/PasswordEncryption.h"

#include <memory>

#include "crypto/Aes.h"
#include "crypto/Blowfish.h"
#include "crypto/TwoFish.h"
#include "log/LogBase.h"
#include "platform/DataBuffer.h"

namespace {

DataBuffer* encryptPadded(DataBuffer& in, int code, int keyBits, const StringBuffer& password, LogBase* log) {
    if (code == kPbeAes) {
        Aes aes;
        aes.setKeyLength(keyBits);
        aes.setModeCbc();
        if (!aes.setKeyFromPassword(password)) return nullptr;
        return aes.encryptPadded(in, log);
    }
    if (code == kPbeTwofish) {
        TwoFish twofish;
        twofish.setKeyLength(keyBits);
        twofish.setModeCbc();
        if (!twofish.setKeyFromPassword(password)) return nullptr;
        return twofish.encryptPadded(in, log);
    }
    Blowfish blowfish;
    blowfish.setKeyLength(keyBits);
    if (!blowfish.setKeyFromPassword(password)) return nullptr;
    return blowfish.encryptPadded(in, log);
}

DataBuffer* decryptUnpad(const DataBuffer& in, int code, int keyBits, const StringBuffer& password, LogBase* log) {
    if (code == kPbeAes) {
        Aes aes;
        aes.setKeyLength(keyBits);
        aes.setModeCbc();
        if (!aes.setKeyFromPassword(password)) return nullptr;
        return aes.decryptUnpad(in, log);
    }
    if (code == kPbeTwofish) {
        TwoFish twofish;
        twofish.setKeyLength(keyBits);
        twofish.setModeCbc();
        if (!twofish.setKeyFromPassword(password)) return nullptr;
        return twofish.decryptUnpad(in, log);
    }
    Blowfish blowfish;
    blowfish.setKeyLength(keyBits);
    if (!blowfish.setKeyFromPassword(password)) return nullptr;
    return blowfish.decryptUnpad(in, log);
}

}  // namespace

bool pbeEncryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes, uint32_t n,
                      DataBuffer& out, LogBase* log) {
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

bool pbeDecryptBuffer(int code, int keyBits, const StringBuffer* password, const uint8_t* bytes, uint32_t n,
                      DataBuffer& out, LogBase* log) {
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

DataBuffer* pbeDecryptToNewBuffer(const DataBuffer& in, int code, int keyBits, const StringBuffer& password,
                                  LogBase* log) {
    if (code < kPbeAes || code > kPbeBlowfish) return nullptr;
    return decryptUnpad(in, code, keyBits, password, log);
}

DataBuffer* pbeEncryptPaddedToNewBuffer(DataBuffer& in, int code, int keyBits, const StringBuffer& password,
                                        LogBase* log) {
    return encryptPadded(in, code, keyBits, password, log);
}
