#include "streams/ZipCryptParams.h"

void ZipCryptParams::copySettings(const ZipCryptParams& other) {
    m_encryptionKind = other.m_encryptionKind;
    m_keyLength = other.m_keyLength;
    setPassword(other.m_password.getString());
    m_traditionalEncryption = other.m_traditionalEncryption;
    m_headerCrc = other.m_headerCrc;
}

bool ZipCryptParams::setPassword(const char* password) {
    if (!m_password.setString(password)) return false;
    return m_password.shrinkToFit();
}
