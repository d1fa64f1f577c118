#include "crypto/PasswordKey.h"

#include "crypto/Md5.h"
#include "platform/DataBuffer.h"
#include "text/StringBuffer.h"

namespace {

bool appendBase64(const uint8_t* p, int n, StringBuffer& out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        char quad[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63],
                        i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=', i + 2 < n ? kAlphabet[v & 63] : '='};
        if (!out.appendN(quad, 4)) return false;
    }
    return true;
}

}  // namespace

bool passwordKey32(const StringBuffer& password, DataBuffer& key) {
    StringBuffer encoded;
    if (!appendBase64(reinterpret_cast<const uint8_t*>(password.getString()), password.getSize(), encoded))
        return false;
    uint8_t digest[32];
    Md5 md5;
    md5.digestString(password, digest);
    md5.digestString(encoded, digest + 16);
    key.clear();
    return key.append(digest, 32);
}
