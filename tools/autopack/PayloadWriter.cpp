/*
 * Lays out the payload's bytes in caller-owned strings. appendStart writes the header and the
 * internal arguments, leaving zero-filled room for the digest, checksum and mode tables, and
 * returns their offsets in Room; the caller fills them later with checksumValue, modesValue and
 * digestValue. Entry records come from appendEntryHeader, followed by the static file-end and
 * end-record helpers. protect is the single place where the mode decides how a piece is stored:
 * copied as it is, encrypted with the AES key set up in the constructor, or sealed with a tag by
 * the PayloadSeal whose keys are copied there.
 */
#include "PayloadWriter.h"

#include <algorithm>

#include "base/ByteFields.h"
#include "base/DataBuffer.h"
#include "crypto/PayloadCipher.h"
#include "log/LogBase.h"
#include "payload/PayloadFormat.h"

using bytefields::append16;
using bytefields::append32;
using bytefields::append64;

namespace {

// This is the largest length a 16-bit length field can hold.
constexpr size_t kMaxField = 65535;  // names and values of arguments, entry names

// An argument is a 16-bit name length, the name, a 16-bit value length and the value. For example,
// name "x" with value "1" takes 6 bytes. Longer strings would be truncated by the casts, so
// callers keep to kMaxField.
void appendArgument(std::string& out, const char* name, const std::string& value) {
    const std::string key(name);
    append16(out, static_cast<uint16_t>(key.size()));
    out += key;
    append16(out, static_cast<uint16_t>(value.size()));
    out += value;
}

// Maps 128 to 0 and 192 to 1; any other size maps to 2.
int keySizeCode(int bits) { return bits == 128 ? 0 : bits == 192 ? 1 : 2; }

}  // namespace

PayloadWriter::PayloadWriter(const PayloadEncryption& encryption)
    : m_mode(encryption.mode), m_keyBits(encryption.keyBits), m_parameters(encryption.parameters) {
    // Only the key material of the chosen mode is set up. kNone needs none.
    if (m_mode == PayloadEncryption::kCompatible)
        setupPayloadAes(m_aes, m_keyBits, *encryption.key);
    if (m_mode == PayloadEncryption::kAuthenticated) m_seal.copyKeysFrom(*encryption.seal);
}

bool PayloadWriter::protect(const payloadseal::PieceId& id, const std::string& associated,
                            const void* bytes, size_t n, std::string& out, std::string& error) {
    // kNone stores the piece unchanged. kAuthenticated seals the copy in place and appends the
    // tag; the associated bytes are authenticated but not stored by this function.
    if (m_mode != PayloadEncryption::kCompatible) {
        out.assign(static_cast<const char*>(bytes), n);
        if (m_mode == PayloadEncryption::kAuthenticated) {
            uint8_t* data = reinterpret_cast<uint8_t*>(&out[0]);
            uint8_t tag[payloadseal::kTagBytes];
            m_seal.seal(id, reinterpret_cast<const uint8_t*>(associated.data()),
                        static_cast<uint32_t>(associated.size()), data, static_cast<uint32_t>(n),
                        tag);
            out.append(reinterpret_cast<const char*>(tag), sizeof tag);
        }
        return true;
    }
    // The log is discarded, and any failure here is reported as out of memory.
    LogNull log;
    DataBuffer piece;
    DataBuffer sealed;
    if (!piece.append(bytes, static_cast<uint32_t>(n)) ||
        !payloadEncryptPiece(m_aes, piece, sealed, &log)) {
        error = "out of memory while encrypting";
        return false;
    }
    out.assign(reinterpret_cast<const char*>(sealed.getData()), sealed.getSize());
    return true;
}

// For example, 3 files give 12 plain bytes: 16 when compatible, or 12 plus the tag when
// authenticated. 4 files give 16 plain bytes but 32 when compatible, because a full block is
// padded with another whole block.
size_t PayloadWriter::checksumValueSize(size_t fileCount) const {
    const size_t plain = 4 * fileCount;
    switch (m_mode) {
    case PayloadEncryption::kCompatible:
        return (plain / 16 + 1) * 16;  // PKCS#7 always adds between 1 and 16 bytes
    case PayloadEncryption::kAuthenticated: return plain + payloadseal::kTagBytes;
    case PayloadEncryption::kNone: break;
    }
    return plain;
}

bool PayloadWriter::appendTableRoom(std::string& out, const char* name, size_t size,
                                    size_t& partsLeft, TableRoom& room, std::string& error) {
    // The room is reset so that parts from an earlier table do not carry over.
    room = TableRoom();
    for (size_t part = 0; size > 0; ++part) {
        if (partsLeft == 0) {
            error = "too many entries for the payload's tables";
            return false;
        }
        --partsLeft;
        // For example, a size of 70000 becomes "name" with 65535 bytes and "name.1" with 4465
        // bytes, each using up one of partsLeft. A size of 0 adds no argument.
        const size_t length = std::min<size_t>(size, kMaxField);
        std::string argName = name;
        if (part > 0) argName += "." + std::to_string(part);
        appendArgument(out, argName.c_str(), std::string(length, '\0'));
        // The offset recorded is where the zero value starts, that is, the length of out minus the
        // value's length.
        room.parts.push_back(out.size() - length);
        room.sizes.push_back(length);
        size -= length;
    }
    return true;
}

bool PayloadWriter::appendStart(std::string& out, const std::string& settingsXml,
                                const Layout& layout, Room& room, std::string& error) {
    // The check comes before anything is appended, so a failure leaves out unchanged.
    if (settingsXml.size() > kMaxField) {
        error = "the settings document is longer than 65,535 bytes";
        return false;
    }
    append32(out, payload::markerFirstHalf());
    append32(out, payload::markerSecondHalf());
    const bool encrypted = m_mode != PayloadEncryption::kNone;
    const bool authenticated = m_mode == PayloadEncryption::kAuthenticated;
    // The header is the 32-bit value 1, the encrypted flag and the key-size code. Authenticated
    // encryption always reports the 256-bit code.
    append32(out, 1);
    out.push_back(static_cast<char>(encrypted ? 1 : 0));
    out.push_back(static_cast<char>(encrypted ? keySizeCode(authenticated ? 256 : m_keyBits) : 0));

    appendArgument(out, payload::kSettingsArg, settingsXml);
    appendArgument(out, payload::kPayloadDigestArg,
                   std::string(payload::kPayloadDigestBytes, '\0'));
    // The digest's offset points at the zeros just appended, which later take digestValue's 12
    // bytes.
    room.digest = out.size() - payload::kPayloadDigestBytes;
    if (authenticated) {
        uint8_t value[payload::kSealArgBytes];
        writeSealParameters(m_parameters, value);
        appendArgument(out, payload::kSealArg,
                       std::string(reinterpret_cast<const char*>(value), sizeof value));
    }
    // The settings, the digest, the encryption parameters, the links
    // argument and the terminator take up to five of the arguments a
    // reader takes.
    size_t partsLeft = payload::kMaxArgumentFields - 5;
    // Checksums take their parts first and the modes take what is left. A modeCount of 0 adds no
    // modes argument.
    if (!appendTableRoom(out, payload::kChecksumArg, checksumValueSize(layout.fileCount), partsLeft,
                         room.checksums, error) ||
        !appendTableRoom(out, payload::kModesArg, payload::kModeBytes * layout.modeCount, partsLeft,
                         room.modes, error))
        return false;
    if (layout.linksAsIs) appendArgument(out, payload::kLinksAsIsArg, "1");
    // The 16-bit zero ends the argument list.
    append16(out, 0);

    if (authenticated) {
        // No verifier: a reader without authenticated encryption finds
        // nothing that decrypts to "pxqv", whatever the password.
        out.push_back('\0');
    } else if (encrypted) {
        // The verifier is the 4-byte text encrypted with the AES key, preceded by a single length
        // byte. PKCS#7 padding makes it 16 bytes long. The default PieceId and the empty
        // associated string play no part on this path.
        std::string verifier;
        if (!protect(payloadseal::PieceId(), std::string(), payload::kVerifierText, 4, verifier,
                     error))
            return false;
        out.push_back(static_cast<char>(verifier.size()));
        out += verifier;
    }
    return true;
}

std::string PayloadWriter::modesValue(const std::vector<uint32_t>& modes) {
    std::string value;
    value.reserve(payload::kModeBytes * modes.size());
    // Only the permission bits are kept. For example, 0100755 is stored as 0755.
    for (uint32_t mode : modes) append16(value, static_cast<uint16_t>(mode & 0777u));
    return value;
}

std::string PayloadWriter::digestValue(uint64_t length, uint32_t crc) {
    std::string value;
    // 8 bytes of length and 4 of CRC make the 12 bytes that Room::digest leaves.
    append64(value, length);
    append32(value, crc);
    return value;
}

bool PayloadWriter::checksumValue(const std::vector<uint32_t>& crcs, std::string& value,
                                  std::string& error) {
    std::string plain;
    plain.reserve(4 * crcs.size());
    for (uint32_t crc : crcs) append32(plain, crc);
    payloadseal::PieceId id;
    id.kind = payloadseal::kContentChecksums;
    // All CRCs are protected as a single piece, whose size checksumValueSize predicted for the
    // room.
    return protect(id, std::string(), plain.data(), plain.size(), value, error);
}

bool PayloadWriter::appendEntryHeader(std::string& out, uint32_t index, uint8_t type,
                                      const std::string& name, uint64_t localTime,
                                      uint32_t attributes, std::string& error) {
    // Authenticated encryption binds the name to the record's place, type,
    // time and attributes.
    std::string fields;
    // The type, time and attributes serve as the associated data. Since the type is also written
    // before the name, only fields.substr(1) follows the name.
    fields.push_back(static_cast<char>(type));
    append64(fields, localTime);
    append32(fields, attributes);
    payloadseal::PieceId id;
    id.kind = payloadseal::kEntryName;
    id.entry = index;
    std::string storedName;
    if (!protect(id, fields, name.data(), name.size(), storedName, error)) return false;
    // The length is checked after protection, because padding or the tag makes the stored name
    // longer than the plain one.
    if (storedName.size() > kMaxField) {
        error = "the entry name '" + name + "' is too long";
        return false;
    }
    // A record is the marker, the type, the 16-bit stored-name length, the name, then the 64-bit
    // time and the 32-bit attributes.
    append32(out, payload::kEntryMarker);
    out.push_back(static_cast<char>(type));
    append16(out, static_cast<uint16_t>(storedName.size()));
    out += storedName;
    out += fields.substr(1);
    return true;
}

void PayloadWriter::appendEndRecord(std::string& out) {
    // The end record is the marker and the kEntryEnd type byte, with no name or fields.
    append32(out, payload::kEntryMarker);
    out.push_back(static_cast<char>(payload::kEntryEnd));
}
