/*
 * Checks the code page tables that EncodingConvert uses, mostly by converting whole byte or unit
 * ranges to and from code page 1200 and comparing the output byte for byte. Every page in the
 * generated reference list is checked both ways and round-tripped. Further tests pin single
 * mappings, pages that are served but have no data, the base64 table-text format with its
 * difference bodies, and the CodePageMap hash table itself. The remaining tests compare the
 * lower-case table with glibc and run the tables' first use from several threads at once. run
 * wraps a single convert call, and putUnit writes a 16-bit unit low byte first, the order the
 * tests pass for 1200.
 */
#include "text/CodePageTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "text/CodePageMap.h"
#include "text/CodePageTableTexts.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/LowerCase.h"
#include "text/StringBuffer.h"

#ifndef _WIN32
#include <clocale>
#include <cwctype>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// One page's expected byte-to-unit mapping, indexed by byte value; because 0 marks an unmapped
// byte, byte 0 itself can't be described, so every loop over a page starts at byte 1.
struct ReferencePage {
    int codePage;
    uint16_t units[256];  // 0: no mapping
};

// Generated from the mapping sources by tools/codepages/gen_codepage_tables.py,
// independently of the table texts and of our decoder.
const ReferencePage kReference[] = {
#include "CodePageReference.inc"
};

// ok is convert's return value and bytes the whole output, kept even on failure so tests can check
// what a lossy conversion still wrote.
struct Result {
    bool ok;
    Bytes bytes;
};

// Each call builds a fresh EncodingConvert and output buffer, so nothing carries over from one
// conversion to the next.
Result run(int from, int to, const Bytes& in) {
    DataBuffer out;
    EncodingConvert c;
    bool ok = c.convert(from, to, in.data(), static_cast<uint32_t>(in.size()), out, nullptr);
    return {ok, Bytes(out.getData(), out.getData() + out.getSize())};
}

// Little-endian order: 0x20AC is appended as AC 20.
void putUnit(Bytes& b, uint16_t u) {
    b.push_back(static_cast<uint8_t>(u));
    b.push_back(static_cast<uint8_t>(u >> 8));
}

// All 255 non-zero bytes go in one call; unmapped bytes must vanish from the output, and ok must
// be false exactly when the page has at least one of them.
TEST(CodePageTables, EveryTableMatchesItsReferenceToUnicode) {
    for (const ReferencePage& page : kReference) {
        Bytes all, expected;
        bool complete = true;
        for (int b = 1; b < 256; ++b) {
            all.push_back(static_cast<uint8_t>(b));
            if (page.units[b])
                putUnit(expected, page.units[b]);
            else
                complete = false;
        }
        // 1200 is the wide side of every table test here.
        Result r = run(page.codePage, 1200, all);
        EXPECT_EQ(r.ok, complete) << page.codePage;
        EXPECT_EQ(r.bytes, expected) << page.codePage;
    }
}

// Every non-zero 16-bit unit, surrogate values included, is fed to each page at once; the expected
// output is the reference read backwards, one byte per unit the page can write, in unit order.
TEST(CodePageTables, EveryTableMatchesItsReferenceFromUnicode) {
    Bytes everyUnit;
    for (uint32_t u = 1; u < 0x10000; ++u) putUnit(everyUnit, static_cast<uint16_t>(u));
    for (const ReferencePage& page : kReference) {
        std::map<uint16_t, uint8_t> firstByte;
        // Walking from 255 down lets a lower byte overwrite a higher one with the same unit, so
        // each unit ends with its lowest byte: if 0x41 and 0xC1 both gave U+0041, 0x41 would be
        // expected.
        for (int b = 255; b >= 1; --b)
            if (page.units[b]) firstByte[page.units[b]] = static_cast<uint8_t>(b);
        // This entry exists only in the direction from Unicode, so it can't come from the
        // reference bytes.
        if (page.codePage == 20127) firstByte[0x00A0] = 0x20;  // a no-break space becomes a space
        // 1256 and 28596 write the Arabic-Indic digits as ASCII digits.
        const bool arabicDigits = page.codePage == 1256 || page.codePage == 28596;
        Bytes expected;
        for (uint32_t u = 1; u < 0x10000; ++u) {
            uint32_t effective = u;
            // U+0663 becomes '3' here and is then looked up as '3', so the expected byte is
            // whatever the page maps '3' to.
            if (arabicDigits && u >= 0x0660 && u <= 0x0669) effective = '0' + (u - 0x0660);
            if (arabicDigits && u >= 0x06F0 && u <= 0x06F9) effective = '0' + (u - 0x06F0);
            auto it = firstByte.find(static_cast<uint16_t>(effective));
            if (it != firstByte.end()) expected.push_back(it->second);
        }
        Result r = run(1200, page.codePage, everyUnit);
        // No one-byte page can take all 65535 units, so this direction always reports loss.
        EXPECT_FALSE(r.ok) << page.codePage;
        EXPECT_EQ(r.bytes, expected) << page.codePage;
    }
}

// The Windows-specific mappings, as published for each code page.
TEST(CodePageTables, WindowsSpecificMappings) {
    // Each case converts a single byte; unit 0 means that byte must be dropped and reported.
    const struct {
        int cp;
        uint8_t byte;
        uint16_t unit;  // 0: no mapping
    } cases[] = {
        {1252, 0x80, 0x20AC},  {1252, 0x81, 0},       {1252, 0x8D, 0},       {1252, 0x8F, 0},
        {1252, 0x90, 0},       {1252, 0x9D, 0},       {1252, 0x41, 0x41},    {28591, 0x80, 0x20AC},
        {28591, 0x81, 0},      {28592, 0x80, 0x20AC}, {28593, 0x80, 0x20AC}, {28594, 0x80, 0x20AC},
        {28595, 0x80, 0x20AC}, {28596, 0x80, 0x20AC}, {28598, 0x80, 0x20AC}, {28599, 0x80, 0x20AC},
        {28597, 0x80, 0},      {20127, 0x80, 0},      {20127, 0x20, 0x20},   {874, 0x81, 0x81},
        {874, 0x9F, 0x9F},     {874, 0xDB, 0xF8C1},   {874, 0xDE, 0xF8C4},   {874, 0xFC, 0xF8C5},
        {874, 0xFF, 0xF8C8},   {857, 0xD5, 0xF8BB},   {857, 0xE7, 0xF8BC},   {857, 0xF2, 0xF8BD},
        {864, 0xA6, 0xF8BE},   {864, 0xA7, 0xF8BF},   {864, 0xFF, 0xF8C0},   {864, 0x25, 0x25},
        {875, 0xDC, 0},        {875, 0xE1, 0},        {875, 0xEC, 0},        {875, 0xED, 0},
        {875, 0xFC, 0},        {875, 0xFD, 0},        {37, 0xC1, 0x41},      {37, 0x40, 0x20},
        {500, 0xC1, 0x41},     {870, 0xC1, 0x41},     {875, 0xC1, 0x41},     {37, 0x41, 0xA0},
    };
    for (const auto& c : cases) {
        // One byte per call, so an unmapped byte shows up as ok false with empty output rather
        // than being hidden among other bytes.
        Result r = run(c.cp, 1200, {c.byte});
        Bytes expected;
        if (c.unit) putUnit(expected, c.unit);
        EXPECT_EQ(r.ok, c.unit != 0) << c.cp << " byte " << int(c.byte);
        EXPECT_EQ(r.bytes, expected) << c.cp << " byte " << int(c.byte);
    }
}

// Pages that isTableCodePage accepts but whose tables hold no entries: only the zero byte or zero
// unit gets through.
TEST(CodePageTables, ServedPagesWithoutDataKeepOnlyZeros) {
    const int empty[] = {1026,  1047,  1140,  1141,  1142,  1143,  1144,  1145,  1146,  1147,
                         1148,  1149,  10000, 10004, 10005, 10006, 10007, 10010, 10017, 10021,
                         10029, 10079, 10081, 10082, 20105, 20106, 20107, 20108, 20261, 20269,
                         20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297, 20420, 20423,
                         20424, 20838, 20866, 20871, 20880, 20905, 20924, 21025, 21866, 38598,
                         932,   936,   949,   950,   1361,  10001, 51932, 51936, 51949};
    for (int cp : empty) {
        EXPECT_TRUE(isTableCodePage(cp)) << cp;
        // From 41 00 42 only the zero byte survives, as the unit 00 00, and A and B are reported
        // lost.
        Result in = run(cp, 1200, {0x41, 0x00, 0x42});
        EXPECT_FALSE(in.ok) << cp;
        EXPECT_EQ(in.bytes, (Bytes{0x00, 0x00})) << cp;
        // The other way, from the units A and 0, only the zero unit survives, as the single byte
        // 00.
        Result out = run(1200, cp, {0x41, 0x00, 0x00, 0x00});
        EXPECT_FALSE(out.ok) << cp;
        EXPECT_EQ(out.bytes, (Bytes{0x00})) << cp;
    }
}

// The way back picks one byte per unit, so this passes only if no two mapped bytes of a page share
// a unit.
TEST(CodePageTables, EveryServedOneBytePageRoundTripsItsMappedBytes) {
    for (const ReferencePage& page : kReference) {
        Bytes mapped;
        for (int b = 1; b < 256; ++b)
            if (page.units[b]) mapped.push_back(static_cast<uint8_t>(b));
        Result wide = run(page.codePage, 1200, mapped);
        Result back = run(1200, page.codePage, wide.bytes);
        EXPECT_TRUE(back.ok) << page.codePage;
        EXPECT_EQ(back.bytes, mapped) << page.codePage;
    }
}

// Each ensure function must return the same pointer on every call, which shows the table is built
// on first use and then cached.
TEST(CodePageTables, TablesAreBuiltOnceAndKept) {
    const UnicodeLookup* first = ensureLookupToUnicode(1250);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ensureLookupToUnicode(1250), first);
    const CodePageMap* from = ensureHashFromUnicode(1250);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(ensureHashFromUnicode(1250), from);
    // 932 is multi-byte, so it gets no direct lookup, only the hash table checked on the next
    // line.
    EXPECT_EQ(ensureLookupToUnicode(932), nullptr);  // multi-byte: a hash table instead
    EXPECT_NE(ensureHashToUnicode(932), nullptr);
    EXPECT_EQ(ensureLookupToUnicode(12345), nullptr);
    // 51950 has a name (see CodePageFromName), yet no table is served for it.
    EXPECT_FALSE(isTableCodePage(51950));
}

TEST(CodePageTables, TableTextFormat) {
    // The table text of 20127 is stored uncompressed: 'a', 'u', one entry
    // (+0x20, +U+00A0), the end of the one-byte run and an empty two-byte run.
    StringBuffer text("x");
    const uint8_t raw[] = {0x61, 0x75, 0x20, 0xA0, 0x00, 0x00, 0x00, 0x00};
    // The buffer already holds "x", so the expected stored text is "x" followed by the base64 of
    // raw.
    encodeBase64(raw, sizeof raw, text);
    const char* stored = nullptr;
    for (int i = 0; i < kCodePageTableTextCount; ++i)
        if (kCodePageTableTexts[i].codePage == 20127) stored = kCodePageTableTexts[i].text;
    EXPECT_STREQ(stored, text.getString());
    std::unique_ptr<CodePageMap> table(CodePageMap::createNew(269));
    // Unpacked in the direction from Unicode, so the single entry is keyed by the unit A0 00 and
    // yields the byte 0x20.
    ASSERT_TRUE(table->unpackTableText(text.getString(), CodePageMap::Direction::FromUnicode));
    EXPECT_TRUE(table->asciiFlag());
    // lookupMapping writes up to length bytes into value, and length 0 means there is no entry.
    uint8_t value[255];
    int length = 0;
    const uint8_t nbsp[2] = {0xA0, 0x00};
    table->lookupMapping(nbsp, 2, value, length);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(value[0], 0x20);
    // Every other stored text is compressed: 'c', the block magic, then bzip2.
    for (int i = 0; i < kCodePageTableTextCount; ++i) {
        const char* t = kCodePageTableTexts[i].text;
        // Only the texts marked 'c' are checked; 20127's uncompressed text was covered above.
        if (t[0] != 'c') continue;
        uint32_t n = 0;
        // decodeBase64 allocates the block and reports its size in n; the block is freed with
        // qv::freeBytes once checked.
        uint8_t* block = decodeBase64(t + 1, static_cast<uint32_t>(std::strlen(t + 1)), n);
        ASSERT_GE(n, 12u);
        EXPECT_EQ(Bytes(block, block + 4), (Bytes{0xE1, 0xA7, 0x94, 0xB3}));
        // Bytes 4 to 7 aren't checked; the bzip2 stream header begins at byte 8.
        EXPECT_EQ(Bytes(block + 8, block + 11), (Bytes{'B', 'Z', 'h'}));
        qv::freeBytes(block);
    }
    std::unique_ptr<CodePageMap> damaged(CodePageMap::createNew(269));
    // A 'c' text that doesn't decode to a valid block is rejected, while an empty text is accepted
    // and adds nothing, so asciiFlag stays false.
    EXPECT_FALSE(damaged->unpackTableText("cAAAAAAAAAAAAA", CodePageMap::Direction::ToUnicode));
    EXPECT_TRUE(damaged->unpackTableText("", CodePageMap::Direction::ToUnicode));
    EXPECT_FALSE(damaged->asciiFlag());
}

// Builds a table text in the same uncompressed form as the stored ones: "x" and then base64.
std::string textOf(const Bytes& raw) {
    StringBuffer text("x");
    encodeBase64(raw.data(), static_cast<uint32_t>(raw.size()), text);
    return text.getString();
}

TEST(CodePageTables, DifferenceBodyEditsTheTableFromUnicode) {
    // Base entries: byte 0x80 -> U+20AC, then byte 0x81 -> U+20AC + 0xDF34 = U+FFE0.
    const Bytes base = {'a', 'u', 0x80, 0xAC, 0x20, 0x01, 0x34, 0xDF, 0x00, 0x00, 0x00};
    // The 'd' text is a difference body; its entries are applied on top of the table already
    // unpacked.
    const Bytes diffs = {'a',  'd',  0xE0, 0xFF, 0x00, 0x00,   // drop U+FFE0
                         0x80, 0xA0, 0x00, 0x00,               // U+00A0 -> 0x80
                         0x88, 0x99, 0x00, 0x4E, 0x00, 0x00};  // U+4E00 -> 88 99
    std::unique_ptr<CodePageMap> table(CodePageMap::createNew(269));
    ASSERT_TRUE(table->unpackTableText(textOf(base).c_str(), CodePageMap::Direction::FromUnicode));
    // The second unpack edits the same table rather than replacing it, so the base entry U+20AC ->
    // 0x80 must survive.
    ASSERT_TRUE(table->unpackTableText(textOf(diffs).c_str(), CodePageMap::Direction::FromUnicode));
    const struct {
        uint16_t unit;
        Bytes value;
    } cases[] = {{0x20AC, {0x80}}, {0xFFE0, {}}, {0x00A0, {0x80}}, {0x4E00, {0x88, 0x99}}};
    for (const auto& c : cases) {
        const uint8_t key[2] = {static_cast<uint8_t>(c.unit), static_cast<uint8_t>(c.unit >> 8)};
        uint8_t value[255];
        int length = 0;
        table->lookupMapping(key, 2, value, length);
        EXPECT_EQ(Bytes(value, value + length), c.value) << std::hex << c.unit;
    }
    // Unpacking the same difference text for the other direction must leave the table empty.
    std::unique_ptr<CodePageMap> toUnicode(CodePageMap::createNew(283));
    ASSERT_TRUE(
        toUnicode->unpackTableText(textOf(diffs).c_str(), CodePageMap::Direction::ToUnicode));
    const uint8_t byte = 0x80;
    uint8_t value[255];
    int length = 0;
    toUnicode->lookupMapping(&byte, 1, value, length);
    EXPECT_EQ(length, 0);  // a difference body adds nothing in this direction
}

// Exercises CodePageMap directly, outside any code page: what a duplicate key does, keys of
// different lengths, inversion and removal.
TEST(CodePageTables, CodePageMapKeepsFirstEntryAndRemovesByKey) {
    std::unique_ptr<CodePageMap> table(CodePageMap::createNew(7));
    const uint8_t k1[] = {1, 2}, k2[] = {8, 2}, k3[] = {1, 2, 0};  // k1 and k2 share a bucket
    const uint8_t v1[] = {'a'}, v2[] = {'b'}, v3[] = {'c', 'd', 'e'};
    ASSERT_TRUE(table->insertMapping(k1, 2, v1, 1));
    ASSERT_TRUE(table->insertMapping(k2, 2, v2, 1));
    // Inserting a key that already exists still returns true, but lookups keep giving the first
    // value, 'a', as checked below.
    ASSERT_TRUE(table->insertMapping(k1, 2, v2, 1));
    // k3 is k1 plus a zero byte; keys are compared with their length, so it is a separate entry.
    ASSERT_TRUE(table->insertMapping(k3, 3, v3, 3));
    uint8_t out[255];
    int n = 0;
    // The output buffer must hold 255 bytes, and n receives the value's length.
    table->lookupMapping(k1, 2, out, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "a");
    table->lookupMapping(k3, 3, out, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "cde");
    std::unique_ptr<CodePageMap> inverse(CodePageMap::createNew(11));
    // invertInto fills the second table with value -> key entries.
    ASSERT_TRUE(table->invertInto(*inverse));
    inverse->lookupMapping(v3, 3, out, n);
    EXPECT_EQ(Bytes(out, out + n), Bytes(k3, k3 + 3));
    inverse->lookupMapping(v2, 1, out,
                           n);  // k2 and the later k1 entry both map to b: the first wins
    EXPECT_EQ(Bytes(out, out + n), Bytes(k2, k2 + 2));
    // Removing k1 must leave k2, which shares its bucket, and the longer key k3 intact.
    ASSERT_TRUE(table->removeMapping(k1, 2));
    table->lookupMapping(k1, 2, out, n);
    EXPECT_EQ(n, 0);
    table->lookupMapping(k2, 2, out, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "b");
    table->lookupMapping(k3, 3, out, n);
    EXPECT_EQ(n, 3);
}

TEST(LowerCase, PublishedPairs) {
    EXPECT_EQ(lowerCaseUnit(0x0410), 0x0430);
    EXPECT_EQ(lowerCaseUnit(0x0130), 0x0069);
    EXPECT_EQ(lowerCaseUnit(0x00DF), 0x00DF);
    EXPECT_EQ(lowerCaseUnit(0x0061), 0x0061);
    EXPECT_EQ(lowerCaseUnit(0xFF21), 0xFF41);  // fullwidth A
}

#ifndef _WIN32
// glibc's towlower implements the same simple mappings of the Unicode
// Character Database.
TEST(LowerCase, AgreesWithGlibcTowlowerOverTheBasicPlane) {
    // towlower depends on LC_CTYPE, so the current locale is restored at the end; it is copied to
    // a string because the next setlocale call may overwrite the returned text.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int pairs = 0, differences = 0;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        // Surrogate code points are not characters, so they are left out.
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        uint32_t want = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(u)));
        if (want != u) ++pairs;
        if (lowerCaseUnit(static_cast<uint16_t>(u)) != want) {
            ++differences;
            ADD_FAILURE() << std::hex << "U+" << u << ": ours "
                          << lowerCaseUnit(static_cast<uint16_t>(u)) << ", glibc " << want;
        }
        // Stops after 11 mismatches to keep the failure output short.
        if (differences > 10) break;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    // pairs counts the units that towlower changes, so the table must hold exactly that many
    // pairs.
    EXPECT_EQ(pairs, kLowerCasePairCount);
}
#endif

// Threads converting through the same code pages at once, the tables' first
// use included (each test runs in a process of its own), get what one thread
// gets afterwards, and every thread sees the same table.
TEST(CodePageTablesThreads, FirstUseOnSeveralThreadsAtOnce) {
    // UTF-16LE text with ASCII, Latin letters and Japanese; each page keeps
    // what it can map.
    const std::u16string text =
        u"Hello, caf\u00e9 \u00fcber \u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8";
    // The raw bytes of the char16_t string, in the machine's byte order.
    const Bytes utf16(reinterpret_cast<const uint8_t*>(text.data()),
                      reinterpret_cast<const uint8_t*>(text.data() + text.size()));
    // One-byte pages (a lookup one way, a hash table the other), and
    // multi-byte ones, served without data here but built all the same (Mac
    // Japanese as the inverse of its other direction).
    const int kPages[] = {437, 1250, 932, 10001};
    // The first two pages in kPages are the one-byte ones, and roundTrip records two entries per
    // page, so entries 0 to 3 of each result belong to them.
    const size_t kOneBytePages = 2;
    // Out to the page's bytes and back to UTF-16.
    auto roundTrip = [&utf16](int page, std::vector<Bytes>& out) {
        DataBuffer bytes, back;
        tableFromUnicode(page, utf16.data(), static_cast<uint32_t>(utf16.size()), bytes);
        tableToUnicode(page, bytes.getData(), bytes.getSize(), back);
        out.push_back(Bytes(bytes.getData(), bytes.getData() + bytes.getSize()));
        out.push_back(Bytes(back.getData(), back.getData() + back.getSize()));
    };
    constexpr int kThreads = 4;
    std::vector<std::vector<Bytes>> seen(kThreads);
    std::vector<std::vector<const void*>> tables(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int page : kPages) {
                roundTrip(page, seen[t]);
                // The table pointers are recorded so that every thread can be shown to have used
                // the same tables as thread 0.
                tables[t].push_back(ensureHashFromUnicode(page));
                tables[t].push_back(ensureHashToUnicode(page));
                tables[t].push_back(ensureLookupToUnicode(page));
            }
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<Bytes> alone;
    // Run again on this thread after the joins, when every table already exists.
    for (int page : kPages) roundTrip(page, alone);
    for (size_t i = 0; i < 2 * kOneBytePages; ++i)
        ASSERT_GE(alone[i].size(), 7u) << "page " << kPages[i / 2];
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], alone) << "thread " << t;
        EXPECT_EQ(tables[t], tables[0]) << "thread " << t;
    }
}

}  // namespace
