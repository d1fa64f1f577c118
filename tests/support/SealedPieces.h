#pragma once
#include <cstdint>
#include <string>

// The pieces of a payload with authenticated encryption, for the tests:
// the authEncryption argument's value and sealed pieces (ciphertext, then
// the 16-byte tag), made from the layout in docs/payload-encryption.md.
// Natively the keys come from OpenSSL's PBKDF2 and HMAC and the keystream
// from OpenSSL's AES, so the reader is checked against a peer; the Windows
// test build has no OpenSSL and uses the library's PayloadSeal.
class SealedPieces {
public:
    // Kinds of piece, as the format numbers them.
    enum Kind : uint8_t { kEntryName = 1, kChunk = 2, kContentChecksums = 3 };

    SealedPieces(const std::string& password, const std::string& salt, uint32_t iterations);

    // The argument's 41 bytes; version and check value may be replaced to
    // make damaged ones (the CRC-32 is taken over what is given).
    std::string argument(uint8_t version = 1) const;
    const std::string& check() const { return m_check; }

    std::string piece(Kind kind, uint32_t entry, uint32_t chunk, const std::string& associated,
                      const std::string& data) const;
    // An entry name's associated data: type, time, attributes.
    static std::string nameFields(uint8_t type, uint64_t localTime, uint32_t attributes);

private:
    std::string m_password;
    std::string m_salt;
    uint32_t m_iterations;
    std::string m_cipherKey, m_tagKey, m_check;
};
