#pragma once
#include <cstdint>

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class ZipCrypto;
class ZipCryptParams;

// Copies through traditional zip encryption, one way or the other; the
// output and the run report to the monitor (which may be null).

// Decrypts what follows the encryption header, with keys already past it,
// into output.
bool decodeSourceToOutput(DataSource* source, ZipCrypto& keys, Output* output,
                          ProgressMonitor* monitor, LogBase* log);
bool decodeMemoryToOutput(const void* data, uint32_t length, ZipCrypto& keys, Output* output,
                          ProgressMonitor* monitor, LogBase* log);
// Copies into output encrypted with the settings' password and header
// CRC-32: the 12-byte encryption header, then every byte. With no
// traditional encryption in the settings (or another kind) the bytes pass
// as they are.
bool encryptingCopyToOutput(DataSource* source, const ZipCryptParams& settings, Output* output,
                            uint64_t& outputBytes, ProgressMonitor* monitor, LogBase* log);
