#include "crypto/PasswordKey.h"

#include "base/DataBuffer.h"
#include "crypto/Md5.h"
#include "text/ContentCoding.h"
#include "text/StringBuffer.h"

bool passwordKey32(const StringBuffer& password, DataBuffer& key) {
    StringBuffer encoded;
    encodeBase64(password.getString(), static_cast<uint32_t>(password.getSize()), encoded);
    if (encoded.getSize() != (password.getSize() + 2) / 3 * 4) return false;  // out of memory
    uint8_t digest[32];
    Md5 md5;
    md5.digestString(password, digest);
    md5.digestString(encoded, digest + 16);
    key.clear();
    return key.append(digest, 32);
}
