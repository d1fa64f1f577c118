/*
 * Implements the traditional zip cipher. initKeys seeds three 32-bit keys from fixed constants and
 * the password bytes. Every byte then goes through updateKeys, which folds it into key0 by a
 * CRC-32 step, mixes key0's low byte into key1 by a multiply-and-add step, and feeds key1's top
 * byte into key2. keystreamByte derives each mask from key2 alone. Both directions update the keys
 * with the plain byte, so the two sides stay in step only when they process the same bytes in the
 * same order.
 */
#include "crypto/ZipCrypto.h"

#include <cstdlib>
#include <cstring>

#include "crypto/ZipCRC.h"
#include "log/LogBase.h"

void ZipCrypto::initKeys() {
    m_key0 = 0x12345678u;
    m_key1 = 0x23456789u;
    m_key2 = 0x34567890u;
    const char* p = m_password.getString();
    for (int i = 0, n = m_password.getSize(); i < n; ++i) updateKeys(static_cast<uint8_t>(p[i]));
}

void ZipCrypto::updateKeys(uint8_t byte) {
    m_key0 = crc32Step(m_key0, byte);
    m_key1 = (m_key1 + (m_key0 & 0xFF)) * 134775813u + 1;
    m_key2 = crc32Step(m_key2, static_cast<uint8_t>(m_key1 >> 24));
}

uint8_t ZipCrypto::keystreamByte() const {
    // Only key2's low 16 bits count, so t is below 65536 and t * (t ^ 1) fits in 32 bits; bits
    // 8-15 of that product are the mask.
    uint32_t t = (m_key2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void ZipCrypto::decryptBytes(uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // The keys advance on the recovered plain byte, not on the cipher byte.
        uint8_t p = data[i] ^ keystreamByte();
        updateKeys(p);
        data[i] = p;
    }
}

void ZipCrypto::encryptBytes(uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t k = keystreamByte();
        // The mask is taken before the update, in the same order as decryptBytes, so both sides
        // see the same key states.
        updateKeys(data[i]);
        data[i] ^= k;
    }
}

bool ZipCrypto::checkHeader(const uint8_t header[12], uint32_t dosTime, uint32_t crc32,
                            bool isDataDescriptor, LogBase* log) {
    uint8_t plain[12];
    std::memcpy(plain, header, 12);
    // No initKeys here: the caller must have run it. Decrypting all 12 bytes leaves the keys
    // positioned for the entry data.
    decryptBytes(plain, 12);
    // For example, crc32 0xAB12CD34 without a data descriptor expects 0xAB in byte 11.
    uint8_t expected =
        isDataDescriptor ? static_cast<uint8_t>(dosTime >> 8) : static_cast<uint8_t>(crc32 >> 24);
    if (plain[11] == expected) return true;
    if (log) {
        log->logDataInt("isDataDescriptor", isDataDescriptor ? 1 : 0);
        log->logDataHex("crc32", crc32);
        log->logDataBytes("ZipCryptoData", header, 12);
    }
    return false;
}

void ZipCrypto::makeHeader(uint32_t crc32, uint8_t header[12], LogBase* log) {
    initKeys();
    for (int i = 0; i < 10; ++i) {
        int r = std::rand();
        uint8_t b = static_cast<uint8_t>(r >> 6);
        // When bits 6-13 of r are all zero, the low byte of r is used instead.
        if (b == 0) b = static_cast<uint8_t>(r);
        header[i] = b;
    }
    // Bytes 10 and 11 carry the CRC's top 16 bits; checkHeader compares only byte 11.
    header[10] = static_cast<uint8_t>(crc32 >> 16);
    header[11] = static_cast<uint8_t>(crc32 >> 24);
    encryptBytes(header, 12);
}
