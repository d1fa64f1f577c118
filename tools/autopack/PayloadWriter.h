#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PayloadEncryption.h"
#include "base/ByteFields.h"
#include "crypto/Aes.h"
#include "crypto/PayloadSeal.h"

// The payload's byte layout: marker, internal header, internal arguments,
// password verifier, entry records and the end record, appended to byte
// strings in the order they go out. When encrypting, the pieces the format
// encrypts (verifier, names, content checksums) are encrypted here; chunks
// are encrypted by their ChunkEncoder.
class PayloadWriter {
public:
    // What the arguments describe besides the settings.
    struct Layout {
        size_t fileCount = 0;    // files, each with a content checksum
        size_t modeCount = 0;    // entry records with a POSIX mode; 0: no modes
        bool linksAsIs = false;  // links leading outside are to be made as they are
    };
    // Where appendStart left room for a table known only at the end: its
    // parts as offsets in its output, and their sizes.
    struct TableRoom {
        std::vector<size_t> parts;
        std::vector<size_t> sizes;
    };
    struct Room {
        size_t digest = 0;  // the payload digest's 12 bytes
        TableRoom checksums;
        TableRoom modes;
    };

    explicit PayloadWriter(const PayloadEncryption& encryption);
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    // Marker, header, the settings argument, room for the payload digest,
    // with authenticated encryption its parameters, room for the content
    // checksums and the modes (in as many arguments as they need), the
    // links argument, the terminator and, when encrypted, the verifier (of
    // length 0 with authenticated encryption).
    bool appendStart(std::string& out, const std::string& settingsXml, const Layout& layout,
                     Room& room, std::string& error);
    // The value that fills the checksums' room: each file's CRC-32, in
    // entry order, encrypted as one piece when the payload is; to be cut
    // into the room's parts in order.
    bool checksumValue(const std::vector<uint32_t>& crcs, std::string& value, std::string& error);
    // The value that fills the modes' room: each mode, 2 bytes in entry
    // order; never encrypted.
    static std::string modesValue(const std::vector<uint32_t>& modes);
    // The digest's value: the payload's length and its CRC-32 (taken with
    // the digest's room still zero).
    static std::string digestValue(uint64_t length, uint32_t crc);

    // An entry record up to its attributes; index counts the records from
    // 0 (authenticated encryption binds the name to it). A link's name is
    // its path, a zero byte and its target.
    bool appendEntryHeader(std::string& out, uint32_t index, uint8_t type, const std::string& name,
                           uint64_t localTime, uint32_t attributes, std::string& error);

    // The size word 0 that ends a file's chunk records.
    static void appendFileEnd(std::string& out) { bytefields::append32(out, 0); }
    static void appendEndRecord(std::string& out);

private:
    size_t checksumValueSize(size_t fileCount) const;
    // Room for a table of size bytes in arguments named name, name.1, ...;
    // partsLeft counts down the arguments a reader still takes.
    static bool appendTableRoom(std::string& out, const char* name, size_t size, size_t& partsLeft,
                                TableRoom& room, std::string& error);
    // One piece as the payload holds it: as it is, encrypted with the MD5
    // key, or (authenticated) encrypted under id and followed by its tag.
    bool protect(const payloadseal::PieceId& id, const std::string& associated, const void* bytes,
                 size_t n, std::string& out, std::string& error);

    PayloadEncryption::Mode m_mode;
    int m_keyBits;
    SealParameters m_parameters;
    Aes m_aes;
    PayloadSeal m_seal;
};
