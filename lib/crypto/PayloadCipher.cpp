#include "crypto/PayloadCipher.h"

#include "base/DataBuffer.h"
#include "crypto/Aes.h"
#include "crypto/Md5.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

bool payloadKey(const StringBuffer& password, int bits, DataBuffer& key) {
    uint8_t digest[16];
    Md5 md5;
    md5.digestString(password, digest);
    key.clear();
    if (!key.append(digest, 16)) return false;
    if (bits == 128) return true;
    StringBuffer extended(password);
    if (!extended.appendChar(kPayloadKeySuffix)) return false;
    md5.digestString(extended, digest);
    return key.append(digest, bits == 192 ? 8 : 16);
}

bool setupPayloadAes(Aes& aes, int bits, const DataBuffer& key) {
    aes.setKeyLength(bits);
    aes.setModeCbc();
    aes.setPaddingScheme(0);
    aes.setSwapWords(false);
    DataBuffer zeros;
    aes.setIv(zeros);
    return aes.setKeyFromBuffer(key);
}

bool payloadEncryptPiece(Aes& aes, const DataBuffer& piece, DataBuffer& out, LogBase* log) {
    DataBuffer padded;
    if (!padded.appendBuffer(piece) || !padded.appendPadding(0, 16)) {
        if (log) log->logAllocationFailure(1003, piece.getSize() + 16);
        return false;
    }
    DataBuffer* cipher = aes.encryptRaw(padded, log);
    if (!cipher) return false;
    out.takeFrom(*cipher);
    delete cipher;
    return true;
}
