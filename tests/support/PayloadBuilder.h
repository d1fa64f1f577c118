#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes self-extractor payloads for the tests, field by field, so that a
// test can lay out valid payloads as well as damaged ones (any header
// value, any size word, raw bytes anywhere). Bytes are held in
// std::string. Written from the layout alone: it shares no code with the
// reader or with autopack.
//
// Natively, compression is zlib's raw deflate and encryption OpenSSL's
// AES-CBC with a key made with OpenSSL's MD5, so the reader is checked
// against references written elsewhere. The Windows test build has neither
// library and falls back to the library's own deflater and payload
// encryption.
class PayloadBuilder {
public:
    // Local time stamps as a Windows FILETIME (100 ns since 1601).
    static uint64_t fileTime(int year, int month, int day, int hour, int minute, int second);

    // From now on, entry names, chunks, the verifier and piece() are
    // encrypted with the payload key of password for bits (128, 192, 256).
    PayloadBuilder& encryptWith(const std::string& password, int bits);
    bool encrypting() const { return m_bits != 0; }

    PayloadBuilder& raw(const std::string& bytes);
    PayloadBuilder& u8(uint8_t v);
    PayloadBuilder& u16(uint16_t v);
    PayloadBuilder& u32(uint32_t v);
    PayloadBuilder& u64(uint64_t v);

    PayloadBuilder& marker();
    PayloadBuilder& header(uint8_t encryptedFlag, uint8_t keySizeCode, uint32_t first = 1);
    // Argument record; value as given (never encrypted by the format).
    PayloadBuilder& arg(const std::string& name, const std::string& value);
    PayloadBuilder& argsEnd();
    // Length byte and the encrypted text.
    PayloadBuilder& verifier(const std::string& text = "pxqv");
    // Marker, a header that matches the encryption, the arguments, the
    // terminator and (encrypted) the verifier.
    PayloadBuilder& preamble(const std::vector<std::pair<std::string, std::string>>& args = {});

    // Entry record up to its attributes; the name is encrypted when
    // encrypting.
    PayloadBuilder& entry(uint8_t type, const std::string& name, uint64_t localTime,
                          uint32_t attributes);
    // Chunk records: size word with the stored flag and the data (each
    // encrypted when encrypting); a raw-deflated chunk; any size word
    // followed by data exactly as given.
    PayloadBuilder& stored(const std::string& data);
    PayloadBuilder& deflated(const std::string& data);
    PayloadBuilder& chunk(uint32_t sizeWord, const std::string& data);
    PayloadBuilder& endOfFile();  // the size word 0
    // A file entry with its content in deflated chunks of at most
    // chunkBytes input bytes, then the size word 0.
    PayloadBuilder& file(const std::string& name, const std::string& content, uint64_t localTime,
                         uint32_t attributes = 0x20, size_t chunkBytes = 1 << 20);
    PayloadBuilder& directory(const std::string& name, uint64_t localTime,
                              uint32_t attributes = 0x10);
    PayloadBuilder& end();  // entry marker and type 0

    const std::string& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

    // One payload piece, encrypted as a writer does (the data itself when
    // not encrypting).
    std::string piece(const std::string& data) const;

    static std::string rawDeflate(const std::string& data);
    static uint32_t crc32(const std::string& data);
    // The value of the content-checksum argument: the CRC-32 of each file's
    // content, 4 bytes little-endian each, in entry order (not encrypted).
    static std::string checksums(const std::vector<std::string>& contents);

private:
    std::string m_bytes;
    std::string m_password;
    int m_bits = 0;
};
