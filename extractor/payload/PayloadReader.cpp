/*
 * Reads the payload that follows the program image. findMarker leaves the source just after the
 * marker, and readInternalHeader and readInternalArgs then take the fixed header and the named
 * arguments. For an encrypted payload, checkPassword reads the verifier and sets up either the
 * compatible AES key or the sealed keys. Entries are read in file order by readEntryHeader, and
 * each file's content by readFileContent, whose chunks pass through one ChunkDecoder while the
 * CRC-32 is counted against the checksum table. The counters m_entryIndex, m_fileIndex and
 * m_entryRecordIndex tie names, chunks, modes and checksums to their positions, so no entry may be
 * skipped.
 */
#include "payload/PayloadReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/ByteFields.h"
#include "base/Memory.h"
#include "crypto/PayloadCipher.h"
#include "crypto/ZipCRC.h"
#include "log/LogBase.h"
#include "payload/ChecksumOutput.h"
#include "payload/ExtractionProgress.h"
#include "payload/PayloadFormat.h"
#include "payload/SealParameters.h"
#include "payload/TagCheckPool.h"
#include "streams/DataSource.h"
#include "text/XString.h"

using bytefields::load16;
using bytefields::load32;
using bytefields::load64;

namespace {

const char* const kNameRefused =
    "The package was altered or is damaged: an entry's name, time or attributes fail their "
    "authentication.";

// Keeps the first error text.
class FirstError : public LogBase {
public:
    // Empty texts and every text after the first are ignored, so the message names the first
    // failure met.
    bool logError(const char* text) override {
        if (text && text[0] && m_text.getSize() == 0) m_text.setString(text);
        return true;
    }
    const StringBuffer& text() const { return m_text; }

private:
    StringBuffer m_text;
};

// Logs when a log is given and returns false, so a failing step can end with return fail(...).
bool fail(LogBase* log, const char* text) {
    if (log) log->logError(text);
    return false;
}

}  // namespace

// Does what fail does and also reports the entry's name under "filename", the key that
// PackageCheck's FailureLog picks up.
bool failEntry(LogBase* log, const char* text, const StringBuffer& name) {
    if (log) {
        log->logError(text);
        log->logData("filename", name.getString());
    }
    return false;
}

// Takes an argument only under the name its next part must have: the table's name for the first
// part, then name.1, name.2 and so on. With parts at 2, only "contentCrc32.2" is accepted. A part
// that is out of order, named otherwise or not appendable is not joined.
bool PayloadReader::ArgumentTable::takes(const StringBuffer& argName, const uint8_t* value,
                                         uint32_t length) {
    StringBuffer expected(name);
    if (parts > 0) {
        expected.appendChar('.');
        expected.appendUInt(static_cast<uint32_t>(parts));
    }
    if (!argName.equalsSb(expected) || !bytes.append(value, length)) return false;
    ++parts;
    return true;
}

// The chunk buffer is allocated once, large enough for the largest chunk plus the spare bytes the
// inflater may read past it; the entry and argument readers check it for null before use.
PayloadReader::PayloadReader() : m_minIterations(payload::kSealMinIterations) {
    m_chunk = static_cast<uint8_t*>(qv::allocBytes(payload::kChunkLimit + payload::kChunkSpare));
}

PayloadReader::~PayloadReader() {
    qv::freeBytes(m_chunk);
    qv::freeBytes(m_slab);
}

// Runs the three opening steps in their required order and turns a failure into one text. The
// password check is left to the caller.
bool PayloadReader::open(DataSource* source, StringBuffer& errorText) {
    setSource(source);
    errorText.clear();
    if (!findMarker()) {
        errorText.setString("Failed to find marker.");
        return false;
    }
    StringBuffer headerError;
    if (!readInternalHeader(headerError)) {
        errorText.setString("Failed to read internal header: ");
        errorText.appendSb(headerError);
        return false;
    }
    if (!readInternalArgs()) {
        errorText.setString("Failed to read internal args.");
        return false;
    }
    return true;
}

// A zero count succeeds without touching the source. Getting fewer than count bytes is a failure,
// so a record cut off by the end of the file is never taken as read.
bool PayloadReader::readExact(void* buffer, uint32_t count) {
    if (count == 0) return true;
    uint32_t got = 0;
    return m_source->getNextChunk(buffer, count, &got, nullptr) && got == count;
}

// Little-endian: the bytes 0x34 0x12 give 0x1234.
bool PayloadReader::readUInt16(uint32_t& value) {
    uint8_t b[2];
    if (!readExact(b, 2)) return false;
    value = b[0] | (b[1] << 8);
    return true;
}

bool PayloadReader::readUInt32(uint32_t& value) {
    uint8_t b[4];
    if (!readExact(b, 4)) return false;
    value = load32(b);
    return true;
}

// When the four bytes after a first half are not the second half, the search goes on from there,
// so a first half met by chance in other data is passed over. m_markerStart is set 8 bytes back
// from the position after both halves, at the marker's first byte.
bool PayloadReader::findMarker() {
    if (!m_source) return false;
    const uint32_t first = payload::markerFirstHalf();
    const uint32_t second = payload::markerSecondHalf();
    for (;;) {
        uint64_t skipped = 0;
        if (!m_source->scanForSignature(first, skipped, nullptr)) return false;
        uint32_t next = 0;
        if (!readUInt32(next)) return false;
        if (next == second) {
            m_markerStart = m_source->currentPosition() - 8;
            return true;
        }
    }
}

// Header byte 4 nonzero marks encryption. Byte 5 selects the key size: 0 gives 128 bits, 1 gives
// 192, and any other value gives 256.
bool PayloadReader::readInternalHeader(StringBuffer& errorText) {
    errorText.clear();
    if (!m_source) {
        errorText.setString("No source");
        return false;
    }
    uint8_t header[payload::kHeaderBytes];
    uint32_t got = 0;
    if (!m_source->getNextChunk(header, sizeof header, &got, nullptr)) {
        errorText.setString("Failed to get 1st 6 bytes.");
        return false;
    }
    if (got != sizeof header) {
        errorText.setString("Failed to get all bytes: ");
        errorText.appendUInt(got);
        return false;
    }
    m_encrypted = header[4] != 0;
    m_keyBits = header[5] == 0 ? 128 : header[5] == 1 ? 192 : 256;
    return true;
}

// Reads name and value pairs, each with a 16-bit length, until a zero name length ends the list;
// after kMaxArgumentFields pairs it stops and still succeeds. Both lengths are at most 65,535,
// well within m_chunk.
bool PayloadReader::readInternalArgs() {
    if (!m_source) return false;
    for (int field = 0; field < payload::kMaxArgumentFields; ++field) {
        uint32_t nameLength = 0;
        if (!readUInt16(nameLength)) return false;
        if (nameLength == 0) return true;
        StringBuffer name;
        if (!m_chunk || !readExact(m_chunk, nameLength) ||
            !name.appendN(m_chunk, static_cast<int>(nameLength)))
            return false;
        uint32_t valueLength = 0;
        if (!readUInt16(valueLength)) return false;
        StringBuffer* value = StringBuffer::createNew();
        if (!value) return false;
        if (!readExact(m_chunk, valueLength) ||
            !value->appendN(m_chunk, static_cast<int>(valueLength))) {
            delete value;
            return false;
        }
        // Text values lose trailing zero bytes in a StringBuffer; the
        // tables and the digest are binary and are kept as they are.
        if (name.equals(payload::kPayloadDigestArg) &&
            valueLength == payload::kPayloadDigestBytes) {
            // The offset of the digest's 12 value bytes lets verifyPayload count them as zeros. A
            // digest argument of any other length is only kept as an ordinary argument.
            m_digestOffset = m_source->currentPosition() - valueLength;
            std::memcpy(m_digest, m_chunk, valueLength);
        } else if (name.equals(payload::kLinksAsIsArg)) {
            // Only the exact one-byte value "1" turns links-as-is on, and a later linksAsIs
            // argument overrides an earlier one.
            m_linksAsIs = valueLength == 1 && m_chunk[0] == '1';
        } else if (name.equals(payload::kSealArg)) {
            // Kept whatever its length: a wrong one marks it as damaged.
            m_hasSealArg = true;
            m_sealArg.clear();
            if (!m_sealArg.append(m_chunk, valueLength)) {
                delete value;
                return false;
            }
        } else if (!m_checksumArg.takes(name, m_chunk, valueLength)) {
            m_modes.takes(name, m_chunk, valueLength);
        }
        // Every argument, the special ones included, is also kept by name for getInternalArg, and
        // a failed put ends the read.
        if (!m_args.put(name.getString(), value)) return false;
    }
    return true;
}

// A leading UTF-8 byte order mark is skipped, so a value saved with one reads the same as one
// saved without it.
bool PayloadReader::getInternalArg(const char* name, XString& value) {
    value.clear();
    StringBuffer bytes;
    if (!m_args.get(name, bytes)) return false;
    const char* s = bytes.getString();
    if (bytes.getSize() >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) s += 3;
    value.setFromUtf8(s);
    return true;
}

// Without a digest argument, only the seal settings are checked. Otherwise the stored length is
// read again from the marker onward in pieces of at most kChunkLimit, with the digest's own bytes
// zeroed. The CRC-32 is then compared with the digest's last 4 bytes, and the source is sought
// back to where it was.
bool PayloadReader::verifyPayload(StringBuffer& errorText) {
    errorText.clear();
    if (m_digestOffset < 0) return checkSealSettings(errorText);
    if (!m_chunk) {
        errorText.setString("Out of memory for the payload check.");
        return false;
    }
    const uint64_t length = load64(m_digest);
    const int64_t resume = m_source->currentPosition();
    if (resume < 0 || !m_source->seekAbsolute(m_markerStart, nullptr)) {
        errorText.setString("The package cannot be read back for its check.");
        return false;
    }
    // The digest's own bytes count as zeros; everything else as it lies.
    const uint64_t digestAt = static_cast<uint64_t>(m_digestOffset - m_markerStart);
    ZipCRC crc;
    crc.beginCrc();
    uint64_t done = 0;
    while (done < length) {
        const uint32_t want =
            static_cast<uint32_t>(std::min<uint64_t>(length - done, payload::kChunkLimit));
        uint32_t got = 0;
        // A read that yields nothing ends the loop, and the shortfall is reported below as a
        // cut-short package.
        if (!m_source->getNextChunk(m_chunk, want, &got, nullptr) || got == 0) break;
        // With digestAt 100 and a piece covering bytes 96 to 199, bytes 4 to 15 of that piece are
        // zeroed. A digest split across two pieces is zeroed in each.
        for (uint64_t at = digestAt; at < digestAt + payload::kPayloadDigestBytes; ++at)
            if (at >= done && at < done + got) m_chunk[at - done] = 0;
        crc.updateCrc(m_chunk, got);
        done += got;
    }
    const bool restored = m_source->seekAbsolute(resume, nullptr);
    if (done < length) {
        char text[96];
        std::snprintf(
            text, sizeof text, "The package is damaged: it is cut short (%llu of %llu bytes).",
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(length));
        errorText.setString(text);
        return false;
    }
    if (crc.getCrc() != load32(m_digest + 8)) {
        errorText.setString("The package is damaged: its checksum does not match.");
        return false;
    }
    // The seek-back result is reported only after the length and checksum tests, so a short or
    // mismatched payload is named first.
    if (!restored) {
        errorText.setString("The package cannot be read back after its check.");
        return false;
    }
    return checkSealSettings(errorText);
}

// Parses the seal argument into m_sealParameters and turns each refusal into a message; an
// unsealed payload passes. The accepted iteration range is m_minIterations to kSealMaxIterations.
bool PayloadReader::checkSealSettings(StringBuffer& errorText) {
    errorText.clear();
    if (!isSealed()) return true;
    SealParameters& parameters = m_sealParameters;
    switch (
        readSealParameters(m_sealArg.getData(), m_sealArg.getSize(), m_minIterations, parameters)) {
    case SealParametersRead::kOk: return true;
    case SealParametersRead::kDamaged:
        errorText.setString(
            "The package is damaged: its encryption settings do not match their checksum.");
        return false;
    case SealParametersRead::kUnknownVersion:
        errorText.setString("The package uses an encryption this program does not know (version ");
        errorText.appendUInt(parameters.version);
        errorText.append(").");
        return false;
    case SealParametersRead::kIterationsOutOfRange:
        errorText.setString("The package's key derivation asks for ");
        errorText.appendUInt(parameters.iterations);
        errorText.append(" iterations; this program takes ");
        errorText.appendUInt(m_minIterations);
        errorText.append(" to ");
        errorText.appendUInt(payload::kSealMaxIterations);
        errorText.append(".");
        return false;
    }
    return false;
}

// Only stores the password; checkPassword and prepareDecoder derive keys from it.
void PayloadReader::setPassword(const char* password) { m_password.setString(password); }

bool PayloadReader::decryptPiece(const uint8_t* data, uint32_t length, DataBuffer& out,
                                 LogBase* log) {
    out.clear();
    // Compatible encryption works on whole 16-byte AES blocks, so a length of 40, for example, is
    // refused before decryption.
    if (length % 16 != 0) return fail(log, "Encrypted data is not a whole number of AES blocks.");
    DataBuffer in;
    in.borrowData(const_cast<uint8_t*>(data), length);
    return m_aes.decryptPieceInto(in, out, log);
}

// A sealed piece ends in its tag. length is reduced by kTagBytes, the tag is taken from the bytes
// right after the shortened piece, and a piece shorter than a tag fails.
bool PayloadReader::openPiece(const payloadseal::PieceId& id, const uint8_t* associated,
                              uint32_t associatedLength, uint8_t* data, uint32_t& length) {
    if (length < payloadseal::kTagBytes) return false;
    length -= payloadseal::kTagBytes;
    return m_seal.open(id, associated, associatedLength, data, length, data + length);
}

// Starts deriving the keys early when the payload is sealed, a password is given and its settings
// are accepted. checkPassword takes the result only if it was made for the same password and
// parameters.
bool PayloadReader::deriveKeysAhead(const StringBuffer& password) {
    StringBuffer refused;
    if (!isSealed() || password.getSize() == 0 || !checkSealSettings(refused)) return false;
    return m_keysAhead.start(reinterpret_cast<const uint8_t*>(password.getString()),
                             password.getSize(), m_sealParameters);
}

// The verifier section is read on the first call only and kept, so a later call with another
// password reuses it without moving the source. Its one-byte length limits it to 255 bytes.
PasswordCheck PayloadReader::checkPassword(StringBuffer& reason) {
    reason.clear();
    if (!m_encrypted) {
        reason.setString("The package is not encrypted.");
        return PasswordCheck::kFailed;
    }
    if (!m_verifierRead) {
        uint8_t length = 0;
        uint8_t block[255];
        if (!m_source || !readExact(&length, 1) || !readExact(block, length) ||
            !m_verifier.append(block, length)) {
            reason.setString("The package is damaged: its password verifier cannot be read.");
            return PasswordCheck::kFailed;
        }
        m_verifierRead = true;
    }
    // Sealed payloads compare a check value derived from the password with the one in the
    // settings. Keys from deriveKeysAhead are used when they match, and otherwise the keys are
    // derived here.
    if (isSealed()) {
        if (!checkSealSettings(reason)) return PasswordCheck::kFailed;
        const SealParameters& parameters = m_sealParameters;
        const uint8_t* password = reinterpret_cast<const uint8_t*>(m_password.getString());
        const uint32_t length = m_password.getSize();
        uint8_t check[payloadseal::kCheckBytes];
        if (!m_keysAhead.take(password, length, parameters, m_seal, check) &&
            !m_seal.deriveKeys(password, length, parameters.salt, parameters.iterations, check)) {
            reason.setString("Out of memory for the keys.");
            return PasswordCheck::kFailed;
        }
        return payloadseal::sameBytes(check, parameters.check, payloadseal::kCheckBytes)
                   ? PasswordCheck::kRight
                   : PasswordCheck::kWrong;
    }
    // The compatible key decrypts the verifier, which must come out as the four bytes of
    // kVerifierText. A failed decryption counts as a wrong password, not as damage.
    DataBuffer key;
    if (!payloadKey(m_password, m_keyBits, key) || !setupPayloadAes(m_aes, m_keyBits, key)) {
        reason.setString("Out of memory for the key.");
        return PasswordCheck::kFailed;
    }
    DataBuffer plain;
    LogNull quiet;
    if (!decryptPiece(m_verifier.getData(), m_verifier.getSize(), plain, &quiet))
        return PasswordCheck::kWrong;
    return plain.getSize() == 4 && std::memcmp(plain.getData(), payload::kVerifierText, 4) == 0
               ? PasswordCheck::kRight
               : PasswordCheck::kWrong;
}

bool PayloadReader::checksumsReady(LogBase* log) {
    // A table that failed once fails again, with its reason, every time.
    if (m_checksumsLoaded && m_checksumsOk) return true;
    // Clearing before each load keeps a failed try from leaving part of a table behind.
    m_checksums.clear();
    m_checksumsOk = loadChecksums(log);
    return m_checksumsOk;
}

// A sealed table is authenticated and opened in the argument's own bytes, a compatible one is
// decrypted, and a plain one is copied. An unsealed payload without a table passes with an empty
// table, which endFileContent takes as nothing to check.
bool PayloadReader::loadChecksums(LogBase* log) {
    m_checksumsLoaded = true;
    if (m_checksumArg.parts == 0) {
        // Authenticated encryption always has the table (a tag even for no
        // files): without it, files dropped from the end would go unseen.
        return isSealed() ? fail(log,
                                 "The package was altered or is damaged: its content checksums are "
                                 "missing.")
                          : true;
    }
    const uint8_t* bytes = m_checksumArg.bytes.getData();
    uint32_t n = m_checksumArg.bytes.getSize();
    if (isSealed()) {
        payloadseal::PieceId id;
        id.kind = payloadseal::kContentChecksums;
        uint8_t* table = m_checksumArg.bytes.getData();
        if (!openPiece(id, nullptr, 0, table, n))
            return fail(log,
                        "The package was altered or is damaged: its content checksums fail their "
                        "authentication.");
        if (!m_checksums.append(table, n))
            return fail(log, "Out of memory for the content checksums.");
    } else if (m_encrypted) {
        if (!decryptPiece(bytes, n, m_checksums, log))
            return fail(log, "The content checksums cannot be decrypted.");
    } else if (!m_checksums.append(bytes, n)) {
        return fail(log, "Out of memory for the content checksums.");
    }
    // The table must hold whole 4-byte CRCs: 10 bytes would be two CRCs and 2 stray bytes, so it
    // is refused.
    if (m_checksums.getSize() % 4 != 0) {
        m_checksums.clear();
        return fail(log, "The content checksums are damaged.");
    }
    return true;
}

// type and name are reset first, so a failure never leaves an earlier entry's type or name behind.
bool PayloadReader::readEntryHeader(PayloadEntry& entry, LogBase* log) {
    entry.type = payload::kEntryEnd;
    entry.name.clear();
    if (!m_source) return fail(log, "No source.");
    if (!m_chunk) return fail(log, "Out of memory for the chunk buffer.");
    uint32_t marker = 0;
    if (!readUInt32(marker)) return fail(log, "Failed to find file marker");
    if (marker != payload::kEntryMarker) return fail(log, "File marker is invalid.");
    if (!readExact(&entry.type, 1)) return fail(log, "Failed to get entry type.");
    if (entry.type == payload::kEntryEnd) {
        // For a sealed payload, the end record also checks the number of files read against the
        // checksum table.
        if (isSealed() && !checkFileCount(m_fileIndex, log)) return false;
        if (log) log->logInfo("Found end of archive.");
        return true;
    }
    // m_entryIndex counts every record except the end one, directories and links included. It keys
    // the sealed name, the chunk ids and the modes table.
    const uint32_t entryIndex = m_entryIndex++;
    uint32_t nameLength = 0;
    // A zero name length is refused, since every entry must have a name.
    if (!readUInt16(nameLength) || nameLength == 0)
        return fail(log, "Failed to get filename length");
    if (!readExact(m_chunk, nameLength)) return fail(log, "Failed to get filename");
    // An entry's header counts towards progress as its name and 17 bytes.
    // The fixed fields around the name take 19 bytes (marker, type, name
    // length, time, attributes); the smaller figure is what the programs
    // have always counted, and progress is a share of the file, so the two
    // bytes are never missed.
    entry.progressBytes = nameLength + 17;
    // type, time and attributes are kept in their stored order, so a sealed name opens only with
    // the values it was written with.
    uint8_t fields[13];  // type, time, attributes: a sealed name's associated data
    fields[0] = entry.type;
    if (!readExact(fields + 1, 8)) return fail(log, "Failed to get filetime");
    entry.localTime = load64(fields + 1);
    if (!readExact(fields + 9, 4)) return fail(log, "Failed to get file attributes");
    entry.attributes = load32(fields + 9);
    if (isSealed()) {
        payloadseal::PieceId id;
        id.kind = payloadseal::kEntryName;
        id.entry = entryIndex;
        if (!openPiece(id, fields, sizeof fields, m_chunk, nameLength))
            return fail(log, kNameRefused);
        if (!entry.name.appendN(m_chunk, static_cast<int>(nameLength)))
            return fail(log, "Out of memory for filename");
    } else if (m_encrypted) {
        DataBuffer plain;
        if (!decryptPiece(m_chunk, nameLength, plain, log))
            return fail(log, "Failed to decrypt filename");
        if (!entry.name.appendN(plain.getData(), static_cast<int>(plain.getSize())))
            return fail(log, "Out of memory for filename");
    } else if (!entry.name.appendN(m_chunk, static_cast<int>(nameLength))) {
        return fail(log, "Out of memory for filename");
    }
    // Remembered so that the chunks of a file, read next, are tied to this entry record.
    m_entryRecordIndex = entryIndex;
    return readLinkAndMode(entry, entryIndex, log);
}

// A link's name "l\0t.so" has a path length of 1, so linkTarget gets "t.so" and the name is
// shortened to "l". A name with no bytes after the zero, such as "l\0", is refused.
bool PayloadReader::readLinkAndMode(PayloadEntry& entry, uint32_t index, LogBase* log) {
    entry.linkTarget.clear();
    entry.hasMode = false;
    entry.mode = 0;
    if (entry.type == payload::kEntryLink) {
        // The name holds the link's path and its target, split by a zero byte.
        const char* name = entry.name.getString();
        const int pathLength = static_cast<int>(std::strlen(name));
        if (pathLength == 0 || pathLength + 1 >= entry.name.getSize())
            return failEntry(log, "The link entry is damaged: it names no target.", entry.name);
        entry.linkTarget.appendN(name + pathLength + 1, entry.name.getSize() - pathLength - 1);
        entry.name.shorten(entry.name.getSize() - pathLength);
    }
    // Without a modes table, entries carry no mode. With one, each record's 2 bytes lie at index
    // times 2; the fourth record, index 3, reads bytes 6 and 7, and only the permission bits are
    // kept.
    if (m_modes.parts == 0) return true;
    const uint32_t at = index * payload::kModeBytes;
    if (at + payload::kModeBytes > m_modes.bytes.getSize())
        return failEntry(log, "The payload has no mode for this entry: it is damaged.", entry.name);
    entry.hasMode = true;
    entry.mode = load16(m_modes.bytes.getData() + at) & 0777u;
    return true;
}

// Checks the tags of every remaining name and chunk, then seeks back so the entries can be read in
// the normal way. With more than one thread, a TagCheckPool checks the chunks. Only the first
// error text is kept.
bool PayloadReader::authenticateAll(StringBuffer& errorText, unsigned threads) {
    errorText.clear();
    if (!isSealed()) return true;
    FirstError log;
    // A missing source gives -1, which the next test refuses.
    const int64_t resume = m_source ? m_source->currentPosition() : -1;
    if (resume < 0 || !m_chunk) {
        errorText.setString("The package cannot be read for its check.");
        return false;
    }
    // Should the threads not start, this one checks alone.
    TagCheckPool pool;
    const bool pooled = threads > 1 && pool.start(m_seal, threads);
    const bool ok = authenticateEntries(pooled ? &pool : nullptr, &log);
    if (!m_source->seekAbsolute(resume, nullptr)) {
        errorText.setString("The package cannot be read back after its check.");
        return false;
    }
    if (!ok) errorText.setSb(log.text());
    return ok;
}

namespace {

const char* const kChunkRefused =
    "The package was altered or is damaged: a chunk of a file fails its authentication.";

// A failure met while reading lies after every chunk handed to the pool:
// a chunk of those that failed comes first.
bool failAfterChunks(TagCheckPool* pool, LogBase* log, const char* text) {
    return fail(log, pool && !pool->allMatch() ? kChunkRefused : text);
}

}  // namespace

// Starts from the reader's current counters, so it can run after some entries were read; files
// counts the file records for the final count check. Tags are only verified here; nothing is
// decrypted or written.
bool PayloadReader::authenticateEntries(TagCheckPool* pool, LogBase* log) {
    uint32_t files = m_fileIndex;
    for (uint32_t entryIndex = m_entryIndex;; ++entryIndex) {
        uint32_t marker = 0;
        uint8_t fields[13];  // type, time, attributes
        if (!readUInt32(marker) || marker != payload::kEntryMarker || !readExact(fields, 1))
            return failAfterChunks(
                pool, log, "The package is damaged: an entry record is not where it should be.");
        if (fields[0] == payload::kEntryEnd) break;
        uint32_t nameLength = 0;
        if (!readUInt16(nameLength) || !readExact(m_chunk, nameLength) ||
            !readExact(fields + 1, 12))
            return failAfterChunks(pool, log,
                                   "The package is damaged: an entry record is cut short.");
        payloadseal::PieceId id;
        id.kind = payloadseal::kEntryName;
        id.entry = entryIndex;
        if (!verifyPiece(id, fields, sizeof fields, m_chunk, nameLength))
            return failAfterChunks(pool, log, kNameRefused);
        // Directories and links have no chunk records, so the next entry record follows at once.
        if (fields[0] != payload::kEntryFile) continue;
        ++files;
        id.kind = payloadseal::kChunk;
        for (id.chunk = 0;; ++id.chunk) {
            uint32_t sizeWord = 0;
            if (!readUInt32(sizeWord))
                return failAfterChunks(pool, log,
                                       "The package is damaged: a file's data is cut short.");
            if (sizeWord == 0) break;
            const uint32_t length = sizeWord & payload::kChunkLengthMask;
            const bool stored = (sizeWord & payload::kStoredFlag) != 0;
            // A chunk that failed on the pool ends the check: nothing after
            // it can come first.
            uint8_t* data = pool ? pool->nextBuffer() : m_chunk;
            if (!data) return fail(log, kChunkRefused);
            if (length >= payload::kChunkLimit || !readExact(data, length))
                return failAfterChunks(pool, log,
                                       "The package is damaged: a file's data is cut short.");
            // The pool checks the chunk in the buffer it handed out while this thread reads on.
            if (pool) {
                pool->check(id, stored, length);
                continue;
            }
            // The stored flag is the chunk's associated data, so a flipped flag fails the tag.
            const uint8_t associated = stored ? 1 : 0;
            // On this thread, a chunk index beyond kMaxChunkIndex fails like a bad tag.
            if (id.chunk > payloadseal::kMaxChunkIndex ||
                !verifyPiece(id, &associated, 1, data, length))
                return fail(log, kChunkRefused);
        }
    }
    // A chunk failure found by the pool is reported ahead of a file-count mismatch.
    if (pool && !pool->allMatch()) return fail(log, kChunkRefused);
    return checkFileCount(files, log);
}

// Checks a tag the way openPiece opens one, but data is const and stays as it is.
bool PayloadReader::verifyPiece(const payloadseal::PieceId& id, const uint8_t* associated,
                                uint32_t associatedLength, const uint8_t* data,
                                uint32_t length) const {
    return length >= payloadseal::kTagBytes &&
           m_seal.verify(id, associated, associatedLength, data, length - payloadseal::kTagBytes,
                         data + length - payloadseal::kTagBytes);
}

// The table holds one 4-byte CRC per file, so 12 bytes require exactly 3 file records.
bool PayloadReader::checkFileCount(uint32_t files, LogBase* log) {
    if (!checksumsReady(log)) return false;
    if (files == m_checksums.getSize() / 4) return true;
    return fail(log,
                "The package was altered or is damaged: its files do not match its content "
                "checksums in number.");
}

namespace {

// The single-threaded road's output: each piece written as it comes, in
// one call, from the one slab the reader keeps.
class WritingPieces : public PieceOutput {
public:
    WritingPieces(Output& output, uint8_t* slab, LogBase* log)
        : m_output(output), m_slab(slab), m_log(log) {}
    uint8_t* slab() override { return m_slab; }
    bool piece(const uint8_t* data, uint32_t length, bool) override {
        // The running total lets readFileContent take each chunk's output as a difference.
        m_bytes += length;
        // An empty piece writes nothing, and a write counts as done only when it returns 1 for the
        // one item.
        return length == 0 || m_output.write(data, length, 1, nullptr, m_log) == 1;
    }
    uint64_t bytes() const { return m_bytes; }

private:
    Output& m_output;
    uint8_t* m_slab;
    LogBase* m_log;
    uint64_t m_bytes = 0;
};

}  // namespace

// Gives the decoder the reader's encryption: a copy of the sealed keys, or, for compatible
// encryption, an AES key derived again from the password.
bool PayloadReader::prepareDecoder(ChunkDecoder& decoder) {
    if (isSealed()) {
        decoder.setEncryption(ChunkDecoder::Encryption::kAuthenticated);
        return decoder.seal().copyKeysFrom(m_seal);
    }
    if (m_encrypted) {
        // Without a password check there is no key: nothing decrypts.
        decoder.setEncryption(ChunkDecoder::Encryption::kCompatible);
        if (!m_aes.isReady()) return true;
        DataBuffer key;
        return payloadKey(m_password, m_keyBits, key) &&
               setupPayloadAes(decoder.cipher(), m_keyBits, key);
    }
    decoder.setEncryption(ChunkDecoder::Encryption::kNone);
    return true;
}

// Loading the checksum table before the first file lets a bad table fail before any content is
// written. The file's place in the table and its entry record are fixed here for endFileContent
// and the chunk ids.
bool PayloadReader::beginFileContent(FileContentState& state, LogBase* log) {
    if (!checksumsReady(log)) return false;
    state.fileIndex = m_fileIndex++;
    state.entryRecord = m_entryRecordIndex;
    state.nextChunk = 0;
    return true;
}

// A zero size word ends the file. Otherwise the high bit marks a stored chunk and the low 31 bits
// give its length, so 0x80000400 is a stored chunk of 1,024 bytes. Lengths at or above kChunkLimit
// are refused before reading, so the bytes fit m_chunk.
ChunkRead PayloadReader::readChunkRecord(const PayloadEntry& entry, FileContentState& state,
                                         uint8_t* buffer, ChunkRecord& chunk, LogBase* log) {
    uint32_t sizeWord = 0;
    if (!readUInt32(sizeWord)) {
        failEntry(log, "Failed to read compressed size.", entry.name);
        return ChunkRead::kFailed;
    }
    if (sizeWord == 0) return ChunkRead::kEnd;
    chunk.stored = (sizeWord & payload::kStoredFlag) != 0;
    chunk.length = sizeWord & payload::kChunkLengthMask;
    if (chunk.length >= payload::kChunkLimit) {
        failEntry(log, "Too much data.", entry.name);
        return ChunkRead::kFailed;
    }
    if (!readExact(buffer, chunk.length)) {
        failEntry(log, "Failed to read compressed data.", entry.name);
        return ChunkRead::kFailed;
    }
    chunk.data = buffer;
    chunk.id.kind = payloadseal::kChunk;
    chunk.id.entry = state.entryRecord;
    chunk.id.chunk = state.nextChunk++;
    return ChunkRead::kChunk;
}

// With no table every file passes. Otherwise file 2 is compared with table bytes 8 to 11, and a
// file beyond the table fails.
bool PayloadReader::endFileContent(const PayloadEntry& entry, const FileContentState& state,
                                   uint32_t crc, LogBase* log) {
    const uint32_t expectedCount = m_checksums.getSize() / 4;
    if (expectedCount == 0) return true;
    if (state.fileIndex >= expectedCount)
        return failEntry(log, "The payload has no checksum for this file: it is damaged.",
                         entry.name);
    if (load32(m_checksums.getData() + 4 * state.fileIndex) != crc)
        return failEntry(log, "The file's content is damaged: its CRC-32 does not match.",
                         entry.name);
    return true;
}

// The slab and decoder are set up on the first file and reused for all later ones.
bool PayloadReader::readFileContent(const PayloadEntry& entry, Output& output,
                                    ExtractionProgress* progress, uint32_t& crcOut,
                                    uint64_t& sizeOut, LogBase* log) {
    crcOut = 0;
    sizeOut = 0;
    FileContentState state;
    if (!beginFileContent(state, log)) return false;
    if (!m_decoderReady) {
        if (!m_slab) m_slab = static_cast<uint8_t*>(qv::allocBytes(PieceOutput::kSlabBytes));
        if (!m_slab || !m_decoder.ready() || !prepareDecoder(m_decoder))
            return failEntry(log, "Out of memory for decoding.", entry.name);
        m_decoderReady = true;
    }
    // Sits between the pieces and the caller's output, counting the bytes and the CRC-32 that
    // endFileContent checks.
    ChecksumOutput counted(output);
    WritingPieces pieces(counted, m_slab, log);
    // The first chunk reported carries the header's progressBytes plus its own 4-byte size word,
    // and later chunks only their size word. For a header of 30, a first chunk of 100 bytes
    // reports 134 consumed. The end size word is counted but never reported.
    uint32_t h = entry.progressBytes;
    for (;;) {
        h += 4;
        ChunkRecord chunk;
        const ChunkRead read = readChunkRecord(entry, state, m_chunk, chunk, log);
        if (read == ChunkRead::kFailed) return false;
        if (read == ChunkRead::kEnd) break;
        const uint64_t before = pieces.bytes();
        const ChunkDecoder::Result result = m_decoder.decode(chunk, pieces, log);
        if (result != ChunkDecoder::Result::kDecoded)
            return failEntry(log, ChunkDecoder::failureText(result), entry.name);
        if (progress)
            progress->onProgress(chunk.length + h,
                                 static_cast<uint32_t>(pieces.bytes() - before) + h);
        h = 0;
    }
    crcOut = counted.crc();
    sizeOut = counted.bytes();
    return endFileContent(entry, state, crcOut, log);
}
