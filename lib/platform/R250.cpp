/*
 * An XOR ring generator: load sets 250 words and two cursors, and next XORs the words under both
 * cursors and stores the result over the first.
 */
#include "platform/R250.h"

#include <cstdlib>

void R250::load(const uint32_t* words) {
    m_i = 0;
    m_j = 103;
    for (int k = 0; k < kWords; ++k) m_words[k] = words[k];
    for (int k = 0; k < 32; ++k) {
        uint32_t& w = m_words[3 + 7 * k];
        w = (w & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
    }
}

uint32_t R250::next() {
    uint32_t r = m_words[m_i] ^ m_words[m_j];
    m_words[m_i] = r;
    // Both cursors wrap at 250, so m_j stays 103 ahead of m_i modulo 250: when m_i reaches 147,
    // m_j has wrapped to 0.
    m_i = (m_i + 1) % kWords;
    m_j = (m_j + 1) % kWords;
    return r;
}

void R250::wordsFromRand(uint32_t* words) {
    for (int k = kWords - 1; k >= 0; --k) {
        uint32_t r1 = static_cast<uint32_t>(std::rand());
        uint32_t r2 = static_cast<uint32_t>(std::rand());
        uint32_t r3 = static_cast<uint32_t>(std::rand());
        words[k] = ((r1 | r2 << 15) << 2) | (r3 & 3);
    }
}
