#pragma once
// Builds small deflate streams bit by bit, for the inflater tests: values
// least significant bit first, Huffman codes most significant bit first
// (RFC 1951, 3.1.1), symbols of the fixed codes (3.2.6).
#include <cstdint>
#include <vector>

class BitWriter {
public:
    BitWriter& bits(uint32_t value, int n) {
        for (int i = 0; i < n; i++) put((value >> i) & 1);
        return *this;
    }
    BitWriter& code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; i--) put((code >> i) & 1);
        return *this;
    }
    // Fixed-code symbols.
    BitWriter& literal(unsigned c) {
        return c < 144 ? code(0x30 + c, 8) : code(0x190 + c - 144, 9);
    }
    BitWriter& litLen(unsigned sym) {
        return sym < 280 ? code(sym - 256, 7) : code(0xC0 + sym - 280, 8);
    }
    BitWriter& dist(unsigned sym) { return code(sym, 5); }
    // A length (3-258) and distance (1-32768) with their extra bits, in
    // fixed codes, from the tables of RFC 1951, 3.2.5.
    BitWriter& match(unsigned length, unsigned distance) {
        static const unsigned kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                              15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                              67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const unsigned kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const unsigned kDistBase[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int l = 28;
        while (kLenBase[l] > length) l--;
        litLen(257 + l).bits(length - kLenBase[l], kLenExtra[l]);
        int d = 29;
        while (kDistBase[d] > distance) d--;
        return dist(d).bits(distance - kDistBase[d], d < 4 ? 0 : d / 2 - 1);
    }
    // Pads to a byte boundary with zeros.
    BitWriter& align() {
        while (m_n % 8 != 0) put(0);
        return *this;
    }
    std::vector<unsigned char> bytes() const { return m_out; }

private:
    void put(uint32_t bit) {
        if (m_n % 8 == 0) m_out.push_back(0);
        m_out.back() |= static_cast<unsigned char>(bit << (m_n % 8));
        m_n++;
    }
    std::vector<unsigned char> m_out;
    int m_n = 0;
};
