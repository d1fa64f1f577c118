#include "PayloadBuilder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "base/DataBuffer.h"
#include "crypto/Aes.h"
#include "crypto/PayloadCipher.h"
#include "crypto/ZipCRC.h"
#include "streams/DeflateToOutput.h"
#include "streams/OutputDataBuffer.h"
#include "text/StringBuffer.h"
#else
#include <openssl/evp.h>
#include <zlib.h>

#include "ZlibPeer.h"
#endif

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kSeconds1601To1970 = 11644473600ull;

#ifndef _WIN32
std::string md5(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr), 1);
    return std::string(reinterpret_cast<char*>(digest), n);
}
#endif

}  // namespace

uint64_t PayloadBuilder::fileTime(int year, int month, int day, int hour, int minute, int second) {
    int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return (static_cast<uint64_t>(seconds) + kSeconds1601To1970) * kTicksPerSecond;
}

PayloadBuilder& PayloadBuilder::encryptWith(const std::string& password, int bits) {
    m_password = password;
    m_bits = bits;
    return *this;
}

PayloadBuilder& PayloadBuilder::raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
}

PayloadBuilder& PayloadBuilder::u8(uint8_t v) {
    m_bytes += static_cast<char>(v);
    return *this;
}

PayloadBuilder& PayloadBuilder::u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }

PayloadBuilder& PayloadBuilder::u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v & 0xFFFF)).u16(static_cast<uint16_t>(v >> 16));
}

PayloadBuilder& PayloadBuilder::u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

PayloadBuilder& PayloadBuilder::marker() {
    return raw(std::string("\x07\xD2\x6C\xBF\x21\x59\xAB\xAA", 8));
}

PayloadBuilder& PayloadBuilder::header(uint8_t encryptedFlag, uint8_t keySizeCode, uint32_t first) {
    return u32(first).u8(encryptedFlag).u8(keySizeCode);
}

PayloadBuilder& PayloadBuilder::arg(const std::string& name, const std::string& value) {
    return u16(static_cast<uint16_t>(name.size()))
        .raw(name)
        .u16(static_cast<uint16_t>(value.size()))
        .raw(value);
}

PayloadBuilder& PayloadBuilder::argsEnd() { return u16(0); }

PayloadBuilder& PayloadBuilder::verifier(const std::string& text) {
    std::string block = piece(text);
    return u8(static_cast<uint8_t>(block.size())).raw(block);
}

PayloadBuilder& PayloadBuilder::preamble(
    const std::vector<std::pair<std::string, std::string>>& args) {
    uint8_t keyCode = m_bits == 192 ? 1 : m_bits == 256 ? 2 : 0;
    marker().header(encrypting() ? 1 : 0, keyCode);
    for (const auto& a : args) arg(a.first, a.second);
    argsEnd();
    if (encrypting()) verifier();
    return *this;
}

PayloadBuilder& PayloadBuilder::entry(uint8_t type, const std::string& name, uint64_t localTime,
                                      uint32_t attributes) {
    std::string stored = piece(name);
    u32(0x6D27E59B).u8(type).u16(static_cast<uint16_t>(stored.size())).raw(stored);
    return u64(localTime).u32(attributes);
}

PayloadBuilder& PayloadBuilder::stored(const std::string& data) {
    std::string p = piece(data);
    return chunk(0x80000000u | static_cast<uint32_t>(p.size()), p);
}

PayloadBuilder& PayloadBuilder::deflated(const std::string& data) {
    std::string p = piece(rawDeflate(data));
    return chunk(static_cast<uint32_t>(p.size()), p);
}

PayloadBuilder& PayloadBuilder::chunk(uint32_t sizeWord, const std::string& data) {
    return u32(sizeWord).raw(data);
}

PayloadBuilder& PayloadBuilder::endOfFile() { return u32(0); }

PayloadBuilder& PayloadBuilder::file(const std::string& name, const std::string& content,
                                     uint64_t localTime, uint32_t attributes, size_t chunkBytes) {
    entry(2, name, localTime, attributes);
    for (size_t at = 0; at < content.size(); at += chunkBytes)
        deflated(content.substr(at, chunkBytes));
    return endOfFile();
}

PayloadBuilder& PayloadBuilder::directory(const std::string& name, uint64_t localTime,
                                          uint32_t attributes) {
    return entry(1, name, localTime, attributes);
}

PayloadBuilder& PayloadBuilder::end() { return u32(0x6D27E59B).u8(0); }

std::string PayloadBuilder::checksums(const std::vector<std::string>& contents) {
    std::string out;
    for (const std::string& c : contents) {
        uint32_t crc = crc32(c);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    }
    return out;
}

#ifndef _WIN32

std::string PayloadBuilder::piece(const std::string& data) const {
    if (!encrypting()) return data;
    std::string key = md5(m_password);
    if (m_bits != 128) key += md5(m_password + "7").substr(0, m_bits == 192 ? 8 : 16);
    const EVP_CIPHER* cipher = m_bits == 128   ? EVP_aes_128_cbc()
                               : m_bits == 192 ? EVP_aes_192_cbc()
                                               : EVP_aes_256_cbc();
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    // OpenSSL pads with PKCS#7 by default: a whole block for whole-block input.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()), iv),
              1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n1,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[n1]), &n2), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string PayloadBuilder::rawDeflate(const std::string& data) {
    std::vector<uint8_t> in(data.begin(), data.end());
    std::vector<uint8_t> out = zlibRawDeflate(in, 6);
    return std::string(out.begin(), out.end());
}

uint32_t PayloadBuilder::crc32(const std::string& data) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

#else  // The library's own coders: the Windows test build has no zlib or OpenSSL.

std::string PayloadBuilder::piece(const std::string& data) const {
    if (!encrypting()) return data;
    StringBuffer password;
    password.appendN(m_password.data(), static_cast<int>(m_password.size()));
    DataBuffer key, in, out;
    Aes aes;
    EXPECT_TRUE(payloadKey(password, m_bits, key));
    EXPECT_TRUE(setupPayloadAes(aes, m_bits, key));
    in.append(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(payloadEncryptPiece(aes, in, out, nullptr));
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

std::string PayloadBuilder::rawDeflate(const std::string& data) {
    DataBuffer compressed;
    OutputDataBuffer output(&compressed);
    DeflateResult result;
    EXPECT_TRUE(deflateMemoryToOutput(data.data(), static_cast<uint32_t>(data.size()), &output,
                                      {6, false}, result, nullptr, nullptr));
    return std::string(reinterpret_cast<const char*>(compressed.getData()), compressed.getSize());
}

uint32_t PayloadBuilder::crc32(const std::string& data) {
    ZipCRC crc;
    crc.beginCrc();
    crc.updateCrc(data.data(), static_cast<uint32_t>(data.size()));
    return crc.getCrc();
}

#endif
