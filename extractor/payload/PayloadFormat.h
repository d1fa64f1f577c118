#pragma once
#include <cstdint>

// The payload appended to the program file: marker, 6-byte internal
// header, named internal arguments, the password verifier (encrypted
// payloads only), entry records and the end record. All integers are
// little-endian. docs/payload-format.md describes the layout.
namespace payload {

// The two 32-bit halves of the 8-byte marker. Each is put together at run
// time from a high byte held in data and 24 bits in code, so that no
// program image holds the marker whole and the search for it cannot stop
// inside the program itself.
uint32_t markerFirstHalf();
uint32_t markerSecondHalf();

constexpr uint32_t kHeaderBytes = 6;
// Arguments read at most, the terminator included.
constexpr int kMaxArgumentFields = 200;
constexpr const char* kSettingsArg = "xmlConfig";
// CRC-32 of every file entry's content, 4 bytes each in entry order;
// encrypted as one piece in an encrypted payload. A table longer than one
// argument's 65,535 bytes goes on in arguments named "contentCrc32.1",
// "contentCrc32.2", ... in that order; the reader joins them.
constexpr const char* kChecksumArg = "contentCrc32";
constexpr uint32_t kMaxArgumentValue = 65535;
// Integrity of the whole payload: 8 bytes, the payload's length from the
// marker's first byte to the end record's last; then 4 bytes, the CRC-32 of
// those bytes with this argument's own 12 value bytes counted as zeros.
// Bytes after the end record (an Authenticode signature) are not covered.
// Not encrypted: it is checked before the password is known.
constexpr const char* kPayloadDigestArg = "payloadCrc32";
constexpr uint32_t kPayloadDigestBytes = 12;
// POSIX permission bits (0777) of every entry record in entry order, 2
// bytes each, in packages for the Linux program; continued like the
// content checksums ("posixModes.1", ...). Plain in encrypted payloads.
constexpr const char* kModesArg = "posixModes";
constexpr uint32_t kModeBytes = 2;
// Present, with the value "1", when the packer stored links whose targets
// are absolute or lead out of the extraction directory, and the package is
// to make them as they are.
constexpr const char* kLinksAsIsArg = "linksAsIs";
constexpr char kVerifierText[] = "pxqv";

// Authenticated encryption (docs/payload-encryption.md): its parameters,
// plain, in this argument; the verifier section then has length 0, so that
// a reader that knows only the MD5 key fails there as at a wrong password.
// The value: version (1 byte), PBKDF2 iteration count (4 bytes), salt (16),
// password check value (16), CRC-32 of those 37 bytes (4).
constexpr const char* kSealArg = "authEncryption";
constexpr uint32_t kSealArgBytes = 41;
constexpr uint8_t kSealVersion = 1;
// What autopack writes, and the range a reader accepts: enough work per
// guess, and an end to the work a hostile package can ask for.
constexpr uint32_t kSealIterations = 600000;
constexpr uint32_t kSealMinIterations = 600000;
constexpr uint32_t kSealMaxIterations = 10000000;

constexpr uint32_t kEntryMarker = 0x6D27E59B;
constexpr uint8_t kEntryEnd = 0;
constexpr uint8_t kEntryDirectory = 1;
constexpr uint8_t kEntryFile = 2;
// A symbolic link: its name is the link's path, a zero byte, then the
// link's target as the system stores it (encrypted as one piece with the
// name). It has no chunk records, so readers that do not know the type
// pass over it.
constexpr uint8_t kEntryLink = 0x4C;

constexpr uint32_t kStoredFlag = 0x80000000u;
constexpr uint32_t kChunkLengthMask = 0x7FFFFFFFu;
// A chunk's length, as it lies in the payload, stays below this.
constexpr uint32_t kChunkLimit = 2048576;
// A buffer for a chunk keeps this many readable bytes after it: the
// inflater may read that far past the data it decodes.
constexpr uint32_t kChunkSpare = 4;

constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeHidden = 0x02;

}  // namespace payload
