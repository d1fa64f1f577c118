#pragma once
#include <cstdint>

#include "crypto/WinZipAes.h"

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class StringBuffer;

// WinZip AES entries read from a data source and written to an output, in
// the layout of the memory forms, slice by slice.
class WinZipAesStream : public WinZipAes {
public:
    // A wrong password is caught by the verifier before any data is read.
    bool decryptStream(DataSource* source, const StringBuffer& password, int strength,
                       Output* output, LogBase* log, bool verbose, bool& badPassword,
                       bool& badAuthentication);
    // byteCount: the plain bytes read.
    bool encryptStream(DataSource* source, const StringBuffer& password, int strength,
                       Output* output, LogBase* log, bool verbose, uint64_t& byteCount);
    bool encryptFile(const char* path, const StringBuffer& password, int strength, Output* output,
                     ProgressMonitor* progress, LogBase* log, bool verbose, uint64_t& byteCount);
};
