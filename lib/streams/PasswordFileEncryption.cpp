#include "streams/PasswordFileEncryption.h"

#include <memory>
#include <utility>

#include "base/DataBuffer.h"
#include "crypto/PasswordEncryption.h"
#include "crypto/PbeCiphers.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "streams/ProgressMonitor.h"

namespace {

// One cipher of the password encryption run over consecutive pieces of a
// stream, the chaining block carried from one piece to the next.
class PieceCipher {
public:
    PieceCipher(int code, bool encrypt) : m_ciphers(code), m_encrypt(encrypt) {}

    bool setUp(int keyBits, const StringBuffer& password) {
        if (!m_ciphers.setKey(keyBits, password)) return false;
        if (m_ciphers.code() == kPbeAes)
            return m_ciphers.aes.prepare(Aes::kModeCbc, m_encrypt ? Aes::kEncrypt : Aes::kDecrypt);
        if (m_ciphers.code() != kPbeTwofish) m_ciphers.blowfish.keySchedule();
        return true;
    }

    // Whole blocks of piece; a new buffer or null.
    DataBuffer* run(const DataBuffer& piece, LogBase* log) {
        bool first = m_first;
        m_first = false;
        if (m_ciphers.code() == kPbeAes) {
            if (!m_encrypt) return m_ciphers.aes.decryptChainedUnprepared(piece, m_chain, log);
            DataBuffer* out = m_ciphers.aes.encryptRawWithIv(piece, m_iv, log);
            if (out && out->getSize() >= 16) {
                m_iv.clear();
                if (!m_iv.append(out->getData() + out->getSize() - 16, 16)) {
                    if (log) log->logAllocationFailure(1011, 16);
                    delete out;
                    return nullptr;
                }
            }
            return out;
        }
        if (m_ciphers.code() == kPbeTwofish) {
            TwoFish& twofish = m_ciphers.twofish;
            if (m_encrypt)
                return first ? twofish.encryptIvOut(piece, m_iv, log)
                             : twofish.encryptIvInOut(piece, m_iv, log);
            return first ? twofish.decryptIvOut(piece, m_iv, log)
                         : twofish.decryptIvInOut(piece, m_iv, log);
        }
        Blowfish& blowfish = m_ciphers.blowfish;
        return m_encrypt ? blowfish.encryptScheduled(piece, log)
                         : blowfish.decryptScheduled(piece, log);
    }

private:
    PbeCiphers m_ciphers;
    bool m_encrypt;
    bool m_first = true;
    DataBuffer m_iv;           // AES and Twofish while encrypting, Twofish while decrypting
    uint8_t m_chain[16] = {};  // AES while decrypting; starts from its all-zero IV
};

bool readPiece(QuiverHandle& in, DataBuffer& piece, LogBase* log) {
    if (!piece.ensureCapacity(kPbeFilePieceSize + 16)) {
        if (log) log->logAllocationFailure(1011, kPbeFilePieceSize + 16);
        return false;
    }
    // Every piece but the last must be full, a whole number of blocks, so
    // a short read is followed up until a read brings nothing.
    uint32_t have = 0;
    while (have < kPbeFilePieceSize) {
        uint32_t got = 0;
        bool endOfFile = false;
        if (!in.readBytes(piece.getData() + have, kPbeFilePieceSize - have, got, endOfFile, log))
            return false;
        if (got == 0) break;
        have += got;
    }
    piece.setSize(have);
    return true;
}

// Removes a PKCS#7 padding of 1 to 16 bytes; false when the last block does
// not end in one.
bool removeCheckedPadding(DataBuffer& data, LogBase* log) {
    uint32_t n = data.getSize();
    uint8_t pad = n ? data.getData()[n - 1] : 0;
    bool valid = pad >= 1 && pad <= 16 && pad <= n;
    for (uint32_t i = 1; valid && i <= pad; ++i) valid = data.getData()[n - i] == pad;
    if (!valid) {
        if (log) log->logError("Decrypted padding is not valid: wrong password or damaged data.");
        return false;
    }
    data.setSize(n - pad);
    return true;
}

bool cryptFile(bool encrypt, int code, int keyBits, const StringBuffer* password,
               const XString& inPath, const XString& outPath, ProgressMonitor* progress,
               LogBase* log) {
    LogContext context(log, encrypt ? "pbeEncryptFile" : "pbeDecryptFile");
    if (!password) return false;
    PieceCipher cipher(code, encrypt);
    if (!cipher.setUp(keyBits, *password)) {
        if (log) log->logError("Cipher set-up failed.");
        return false;
    }
    int errorKind = 0;
    QuiverHandle in, out;
    if (!openForRead(inPath, in, errorKind, log) || !openForWrite(outPath, out, errorKind, log))
        return false;

    // One piece read ahead tells whether the current one is the last.
    DataBuffer a, b;
    DataBuffer* current = &a;
    DataBuffer* next = &b;
    if (!readPiece(in, *current, log)) return false;
    while (current->getSize() != 0) {
        if (!readPiece(in, *next, log)) return false;
        const bool last = next->getSize() == 0;
        const uint32_t inputBytes = current->getSize();
        if (last && encrypt && !current->appendPadding(0, 16)) {
            if (log) log->logAllocationFailure(1011, inputBytes + 16);
            return false;
        }
        if (!encrypt && inputBytes % 16 != 0) {
            if (log) log->logError("Encrypted data is not a whole number of 16-byte blocks.");
            return false;
        }
        std::unique_ptr<DataBuffer> result(cipher.run(*current, log));
        if (!result) return false;
        if (last && !encrypt && !removeCheckedPadding(*result, log)) return false;
        if (!out.writeBytes(result->getData(), result->getSize(), nullptr, log)) return false;
        if (progress) {
            bool abort = false;
            progress->reportBytes(inputBytes, abort);
            if (abort || progress->isAborted()) {
                if (log) log->logError("Aborted by the application.");
                return false;
            }
        }
        std::swap(current, next);
    }
    return true;
}

}  // namespace

bool pbeEncryptFile(int code, int keyBits, const StringBuffer* password, const XString& inPath,
                    const XString& outPath, ProgressMonitor* progress, LogBase* log) {
    return cryptFile(true, code, keyBits, password, inPath, outPath, progress, log);
}

bool pbeDecryptFile(int code, int keyBits, const StringBuffer* password, const XString& inPath,
                    const XString& outPath, ProgressMonitor* progress, LogBase* log) {
    return cryptFile(false, code, keyBits, password, inPath, outPath, progress, log);
}
