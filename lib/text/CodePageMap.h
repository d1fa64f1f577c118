#pragma once
#include <cstdint>

// Hash table from byte strings (1 to 4 bytes) to byte strings, filled from
// a code-page table text. Each bucket is one block of entries
// (key length, key, value length, value) ended by a zero key length; the
// first entry for a key wins.
class CodePageMap {
public:
    enum class Direction { ToUnicode, FromUnicode };

    // Null when memory runs out.
    static CodePageMap* createNew(uint32_t bucketCount);
    virtual ~CodePageMap();
    CodePageMap(const CodePageMap&) = delete;
    CodePageMap& operator=(const CodePageMap&) = delete;

    // Decodes a table text and adds its mappings for one direction. An empty
    // text adds nothing. False for a damaged text or when memory runs out.
    bool unpackTableText(const char* text, Direction direction);

    bool insertMapping(const uint8_t* key, int keyLength, const uint8_t* value, int valueLength);
    bool removeMapping(const uint8_t* key, int keyLength);
    // Copies the first value for exactly that key into out (room for 255
    // bytes); outLength 0 when there is none.
    void lookupMapping(const uint8_t* key, int keyLength, uint8_t* out, int& outLength) const;

    // Adds every entry to other with key and value exchanged (values of 1 to
    // 4 bytes; others cannot be keys). False when memory runs out.
    bool invertInto(CodePageMap& other) const;

    // Bytes 0x00-0x7F map to the same code points and are not stored.
    bool asciiFlag() const { return m_ascii; }

private:
    CodePageMap(uint32_t bucketCount, uint8_t** buckets);
    uint32_t bucketOf(const uint8_t* key, int keyLength) const;
    static uint32_t blockLength(const uint8_t* block);
    bool buildFromComplete(const uint8_t* body, uint32_t n, Direction direction);
    bool buildFromDiffs(const uint8_t* body, uint32_t n);

    bool m_ascii = false;
    uint32_t m_bucketCount;
    uint8_t** m_buckets;
};
