#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Aes.h"

class DataBuffer;

// The payload's byte layout: marker, internal header, internal arguments,
// password verifier, entry records and the end record, appended to byte
// strings in the order they go out. With a key, the pieces the format
// encrypts (verifier, names, content checksums) are encrypted here; chunks
// are encrypted by their ChunkEncoder.
class PayloadWriter {
public:
    static constexpr size_t kNoChecksums = static_cast<size_t>(-1);

    // An empty key writes a plain payload.
    PayloadWriter(int keyBits, const DataBuffer& key);
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    // Marker, header, the settings argument, room for the content checksums
    // of fileCount files, the terminator and, when encrypted, the verifier.
    // checksumOffset: where the checksums' value starts in out, or
    // kNoChecksums when so many files leave them no room in one argument.
    bool appendStart(std::string& out, const std::string& settingsXml, size_t fileCount,
                     size_t& checksumOffset, std::string& error);
    // The value that fills the room left by appendStart: each file's CRC-32,
    // in entry order, encrypted as one piece when the payload is.
    bool checksumValue(const std::vector<uint32_t>& crcs, std::string& value, std::string& error);

    // An entry record up to its attributes.
    bool appendEntryHeader(std::string& out, uint8_t type, const std::string& name,
                           uint64_t localTime, uint32_t attributes, std::string& error);

    static void appendUInt32(std::string& out, uint32_t value);
    // The size word 0 that ends a file's chunk records.
    static void appendFileEnd(std::string& out) { appendUInt32(out, 0); }
    static void appendEndRecord(std::string& out);

private:
    size_t checksumValueSize(size_t fileCount) const;
    bool seal(const void* bytes, size_t n, std::string& out, std::string& error);

    bool m_encrypted;
    int m_keyBits;
    Aes m_aes;
};
