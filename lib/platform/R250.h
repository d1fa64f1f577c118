#pragma once
#include <cstdint>

// The R250 generator of Kirkpatrick and Stoll: 250 words, each output the
// XOR of the words 103 apart, which replaces the older one.
class R250 {
public:
    static constexpr int kWords = 250;

    // Takes the 250 words, starts over at indexes 0 and 103, and makes the
    // words linearly independent (word 3 + 7k keeps its low 31 - k bits
    // and gets bit 31 - k set, for k = 0..31).
    void load(const uint32_t* words);
    uint32_t next();

    // Fills words, last to first, from the C library's generator as it is
    // currently seeded: ((r1 | r2 << 15) << 2) | (r3 & 3).
    static void wordsFromRand(uint32_t* words);

private:
    uint32_t m_words[kWords] = {};
    int m_i = 0;
    int m_j = 103;
};
