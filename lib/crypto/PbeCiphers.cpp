#include "crypto/PbeCiphers.h"

#include "crypto/PasswordEncryption.h"

bool PbeCiphers::setKey(int keyBits, const StringBuffer& password) {
    if (m_code == kPbeAes) {
        aes.setKeyLength(keyBits);
        aes.setModeCbc();
        return aes.setKeyFromPassword(password);
    }
    if (m_code == kPbeTwofish) {
        twofish.setKeyLength(keyBits);
        twofish.setModeCbc();
        return twofish.setKeyFromPassword(password);
    }
    blowfish.setKeyLength(keyBits);
    return blowfish.setKeyFromPassword(password);
}

DataBuffer* PbeCiphers::encryptPadded(DataBuffer& in, LogBase* log) {
    if (m_code == kPbeAes) return aes.encryptPadded(in, log);
    if (m_code == kPbeTwofish) return twofish.encryptPadded(in, log);
    return blowfish.encryptPadded(in, log);
}

DataBuffer* PbeCiphers::decryptUnpad(const DataBuffer& in, LogBase* log) {
    if (m_code == kPbeAes) return aes.decryptUnpad(in, log);
    if (m_code == kPbeTwofish) return twofish.decryptUnpad(in, log);
    return blowfish.decryptUnpad(in, log);
}
