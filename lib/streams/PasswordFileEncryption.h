#pragma once
#include <cstdint>

class LogBase;
class ProgressMonitor;
class StringBuffer;
class XString;

// Files encrypted with the password-based buffer encryption of
// crypto/PasswordEncryption.h, read in pieces of this many bytes.
constexpr uint32_t kPbeFilePieceSize = 65536;

// The file at inPath encrypted (or decrypted) into outPath (created or
// truncated) piece by piece: the result equals one padded encryption of the
// whole file (pbeEncryptPaddedToNewBuffer), so a single PKCS#7 padding, and
// an empty file stays empty. Decryption checks the final padding, which a
// wrong password almost always spoils. progress (optional) is told the input
// bytes as they are done and may abort; the caller sets its total.
bool pbeEncryptFile(int code, int keyBits, const StringBuffer* password, const XString& inPath,
                    const XString& outPath, ProgressMonitor* progress, LogBase* log);
bool pbeDecryptFile(int code, int keyBits, const StringBuffer* password, const XString& inPath,
                    const XString& outPath, ProgressMonitor* progress, LogBase* log);
