#pragma once
#include <cstdint>

#include "base/DataBuffer.h"
#include "containers/HashMap.h"
#include "crypto/Aes.h"
#include "crypto/PayloadSeal.h"
#include "payload/ChunkDecoder.h"
#include "payload/KeysAhead.h"
#include "payload/PayloadFormat.h"
#include "payload/SealParameters.h"
#include "text/StringBuffer.h"

class DataSource;
class TagCheckPool;
class LogBase;
class Output;
class ExtractionProgress;
class XString;

// The outcome of a password check. kFailed: the check itself could not be
// made (a verifier cut short, encryption settings damaged or out of range);
// another password will not help.
enum class PasswordCheck { kRight, kWrong, kFailed };

// One entry record as read from the payload, up to its attributes.
struct PayloadEntry {
    uint8_t type = 0;        // payload::kEntryEnd, kEntryDirectory, kEntryFile or other
    StringBuffer name;       // UTF-8, decrypted
    uint64_t localTime = 0;  // Windows FILETIME in local time, as stored
    uint32_t attributes = 0;
    uint32_t progressBytes = 0;  // payload bytes the record counts for progress
    bool hasMode = false;        // whether the payload records POSIX modes
    uint32_t mode = 0;           // its permission bits (0777), when it does
    StringBuffer linkTarget;     // links: the target as stored
};

// Where the extraction loop takes entries and their content from, in
// payload order: the payload reader itself, or a pool that decodes ahead
// on several threads (DecodePool) and gives the same results.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    // Reads the next entry record up to its attributes (the name
    // decrypted). False on a damaged or cut record, with the reason in log.
    virtual bool readEntryHeader(PayloadEntry& entry, LogBase* log) = 0;
    // Decodes the chunk records of the file entry just read into output,
    // chunk by chunk in bounded memory, each chunk's content written with
    // one call, reporting progress per chunk. When the payload carries
    // content checksums, the content is checked against the entry's.
    // crcOut and sizeOut describe what was written.
    virtual bool readFileContent(const PayloadEntry& entry, Output& output,
                                 ExtractionProgress* progress, uint32_t& crcOut, uint64_t& sizeOut,
                                 LogBase* log) = 0;
    // Whether the packer allowed links that lead outside the extraction
    // directory.
    virtual bool linksAsIs() const = 0;
};

// Where the reading of a file's chunk records stands.
struct FileContentState {
    uint32_t fileIndex = 0;    // among the payload's files
    uint32_t entryRecord = 0;  // among its entry records
    uint32_t nextChunk = 0;
};

// What readChunkRecord met.
enum class ChunkRead { kChunk, kEnd, kFailed };

// Logs a failure of the entry named name (the text, then its name) and
// returns false; the reader and the decoding pool log alike.
bool failEntry(LogBase* log, const char* text, const StringBuffer& name);

// Reads the payload appended to a program file; writes nothing anywhere.
// open finds the payload and reads its header and arguments; then
// (encrypted payloads) checkPassword; then the entry records in order,
// each file's content right after its record. Each step continues where
// the previous one stopped. Both self-extractors and autopack's listing
// and test read through it.
class PayloadReader : public EntrySource {
public:
    PayloadReader();
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;
    ~PayloadReader() override;

    // The three first steps in one: setSource, findMarker,
    // readInternalHeader and readInternalArgs. errorText says which failed.
    bool open(DataSource* source, StringBuffer& errorText);

    // The source is used, not owned.
    void setSource(DataSource* source) { m_source = source; }
    bool findMarker();
    bool readInternalHeader(StringBuffer& errorText);
    bool readInternalArgs();
    bool getInternalArg(const char* name, XString& value);
    void setPassword(const char* password);

    // When the payload carries its digest: reads it whole once, from the
    // marker to the end record, and checks its length and CRC-32, then
    // goes on where it was. False, with the reason in errorText ("The
    // package is damaged: ..."), on a mismatch or a payload cut short. A
    // payload without the digest passes. With authenticated encryption its
    // settings are checked too (see checkSealSettings).
    bool verifyPayload(StringBuffer& errorText);
    bool hasDigest() const { return m_digestOffset >= 0; }

    bool isEncrypted() const { return m_encrypted; }
    bool linksAsIs() const override { return m_linksAsIs; }
    int keyLength() const { return m_keyBits; }
    // Encrypted with authenticated encryption (the authEncryption
    // argument) rather than the MD5 key and AES-CBC.
    bool isSealed() const { return m_encrypted && m_hasSealArg; }

    // Authenticated encryption: whether its settings can be used (intact,
    // a known version, an iteration count in range); the reason in
    // errorText when not. True for other payloads.
    bool checkSealSettings(StringBuffer& errorText);
    // The fewest PBKDF2 iterations accepted (payload::kSealMinIterations).
    // Only the tests and the fuzz target lower it, to keep their runs fast.
    void setMinimumIterations(uint32_t iterations) { m_minIterations = iterations; }

    // Authenticated encryption, the password known before the check:
    // starts deriving its keys on a thread of their own (KeysAhead), so
    // that verifyPayload and the derivation run at once; checkPassword
    // takes them when this password is set by then. False, and nothing
    // started, for other payloads, an empty password, encryption settings
    // that are refused (checkPassword tells why) or no thread.
    bool deriveKeysAhead(const StringBuffer& password);

    // Derives the keys from the password and tells whether it is right:
    // the verifier decrypts to "pxqv", or with authenticated encryption
    // the password check value matches. The verifier is read from the
    // source on the first call and kept for later tries. reason says why
    // the check failed (kFailed).
    PasswordCheck checkPassword(StringBuffer& reason);

    // Authenticated encryption, after the password: reads the entries once
    // from here to the end record and checks every piece's tag and the
    // number of files, decrypting nothing, then goes back; so that an
    // altered package writes nothing. False, with the reason in errorText,
    // on the first piece that fails. True for other payloads. With more
    // than one thread, the chunks' tags are checked on that many threads
    // (TagCheckPool) while this one reads; the outcome is the same.
    bool authenticateAll(StringBuffer& errorText, unsigned threads = 1);

    bool readEntryHeader(PayloadEntry& entry, LogBase* log) override;
    // On this thread, one chunk after another (the single-threaded road).
    bool readFileContent(const PayloadEntry& entry, Output& output, ExtractionProgress* progress,
                         uint32_t& crcOut, uint64_t& sizeOut, LogBase* log) override;

    // readFileContent in its steps, for a reader of its own (DecodePool):
    // begin after the file's entry record; then each chunk record in turn
    // into buffer (payload::kChunkLimit bytes and payload::kChunkSpare),
    // until kEnd; then the check of what was written. Failures are logged
    // with the entry's name.
    bool beginFileContent(FileContentState& state, LogBase* log);
    ChunkRead readChunkRecord(const PayloadEntry& entry, FileContentState& state, uint8_t* buffer,
                              ChunkRecord& chunk, LogBase* log);
    bool endFileContent(const PayloadEntry& entry, const FileContentState& state, uint32_t crc,
                        LogBase* log);
    // Gives a decoder the payload's encryption and keys (after the
    // password check). False when memory runs out.
    bool prepareDecoder(ChunkDecoder& decoder);

private:
    bool readExact(void* buffer, uint32_t count);
    bool readUInt16(uint32_t& value);
    bool readUInt32(uint32_t& value);
    bool decryptPiece(const uint8_t* data, uint32_t length, DataBuffer& out, LogBase* log);
    // Authenticated encryption: checks the tag at the piece's end, then
    // decrypts the rest in place; length becomes the plain length.
    bool openPiece(const payloadseal::PieceId& id, const uint8_t* associated,
                   uint32_t associatedLength, uint8_t* data, uint32_t& length);
    // Whether the tag at the end of the length bytes at data is the piece's.
    bool verifyPiece(const payloadseal::PieceId& id, const uint8_t* associated,
                     uint32_t associatedLength, const uint8_t* data, uint32_t length) const;
    bool authenticateEntries(TagCheckPool* pool, LogBase* log);
    bool checksumsReady(LogBase* log);
    bool loadChecksums(LogBase* log);
    // The link target a link entry's name carries, and the entry's mode.
    bool readLinkAndMode(PayloadEntry& entry, uint32_t index, LogBase* log);

    // A binary table carried in arguments named name, name.1, name.2, ...
    // in that order, joined as stored.
    struct ArgumentTable {
        explicit ArgumentTable(const char* tableName) : name(tableName) {}
        // Takes the value when argName is the table's next part.
        bool takes(const StringBuffer& argName, const uint8_t* value, uint32_t length);
        const char* name;
        DataBuffer bytes;
        int parts = 0;
    };
    // Authenticated encryption: files (read or checked) against the table.
    bool checkFileCount(uint32_t files, LogBase* log);
    Aes m_aes;
    PayloadSeal m_seal;
    KeysAhead m_keysAhead;
    bool m_hasSealArg = false;
    DataBuffer m_sealArg;  // the authEncryption argument's value
    SealParameters m_sealParameters;
    uint32_t m_minIterations;
    DataBuffer m_verifier;
    bool m_verifierRead = false;
    uint32_t m_entryIndex = 0;        // entry records read, the end record not counted
    uint32_t m_entryRecordIndex = 0;  // the last one's place among them
    HashMap m_args{400};
    DataSource* m_source = nullptr;
    bool m_encrypted = false;
    int m_keyBits = 128;
    StringBuffer m_password;
    uint8_t* m_chunk = nullptr;  // kChunkLimit bytes and kChunkSpare
    // The single-threaded road's decoder, prepared at its first chunk.
    ChunkDecoder m_decoder;
    bool m_decoderReady = false;
    uint8_t* m_slab = nullptr;  // its output, PieceOutput::kSlabBytes
    // Content checksums, when the payload carries them.
    bool m_checksumsLoaded = false;
    bool m_checksumsOk = false;
    ArgumentTable m_checksumArg{payload::kChecksumArg};
    // POSIX modes, 2 bytes per entry record, when the payload carries them.
    ArgumentTable m_modes{payload::kModesArg};
    bool m_linksAsIs = false;
    // The whole payload's digest, when present.
    int64_t m_markerStart = -1;
    int64_t m_digestOffset = -1;  // of its value, in the source
    uint8_t m_digest[12] = {};
    DataBuffer m_checksums;  // decrypted
    uint32_t m_fileIndex = 0;
};
