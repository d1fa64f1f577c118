/*
 * Converts between code-page bytes and UTF-16 little-endian for the pages in kServed, building
 * each page's structures from its table text on first use and keeping them in a process-wide
 * Registry slot chosen by the page's row index. A one-byte page goes to Unicode through a
 * 256-entry UnicodeLookup, which is filled from a temporary CodePageMap that is then deleted. A
 * multi-byte page goes to Unicode through a CodePageMap keyed by 1 to 4 bytes. Every page goes
 * from Unicode through a CodePageMap keyed by a two-byte little-endian unit. Whether toBuckets is
 * zero decides which of the two to-Unicode paths a page takes.
 */
#include "text/CodePageTables.h"

#include <atomic>
#include <cstring>
#include <new>

#include "base/DataBuffer.h"
#include "text/CodePageMap.h"
#include "text/CodePageTableTexts.h"
#include "text/DirectWriter.h"
#include "text/UnicodeLookup.h"

namespace {

// toBuckets and fromBuckets are the bucket counts passed to CodePageMap::createNew for the map of
// each direction.
struct CodePageEntry {
    int codePage;
    uint32_t toBuckets;  // multi-byte pages only
    uint32_t fromBuckets;
};

// kOneByteFrom sizes the from-Unicode map of a one-byte page; kOneByteTemporary sizes the map that
// buildLookup reads once and then deletes.
constexpr uint32_t kOneByteFrom = 269;
constexpr uint32_t kOneByteTemporary = 283;
// The one page whose to-Unicode map is built by inverting its from-Unicode map in
// ensureHashToUnicode.
constexpr int kMacJapanese = 10001;

// Every code page served through tables. Multi-byte pages carry their own
// bucket counts for the direction to Unicode; one-byte pages have 0 there.
const CodePageEntry kServed[] = {
    {37, 0, kOneByteFrom},    {437, 0, kOneByteFrom},   {500, 0, kOneByteFrom},
    {708, 0, kOneByteFrom},   {720, 0, kOneByteFrom},   {737, 0, kOneByteFrom},
    {775, 0, kOneByteFrom},   {850, 0, kOneByteFrom},   {852, 0, kOneByteFrom},
    {855, 0, kOneByteFrom},   {857, 0, kOneByteFrom},   {858, 0, kOneByteFrom},
    {860, 0, kOneByteFrom},   {861, 0, kOneByteFrom},   {862, 0, kOneByteFrom},
    {863, 0, kOneByteFrom},   {864, 0, kOneByteFrom},   {865, 0, kOneByteFrom},
    {866, 0, kOneByteFrom},   {869, 0, kOneByteFrom},   {870, 0, kOneByteFrom},
    {874, 0, kOneByteFrom},   {875, 0, kOneByteFrom},   {932, 4919, 7669},
    {936, 7649, 7649},        {949, 7669, 7669},        {950, 7649, 7649},
    {1026, 0, kOneByteFrom},  {1047, 0, kOneByteFrom},  {1140, 0, kOneByteFrom},
    {1141, 0, kOneByteFrom},  {1142, 0, kOneByteFrom},  {1143, 0, kOneByteFrom},
    {1144, 0, kOneByteFrom},  {1145, 0, kOneByteFrom},  {1146, 0, kOneByteFrom},
    {1147, 0, kOneByteFrom},  {1148, 0, kOneByteFrom},  {1149, 0, kOneByteFrom},
    {1250, 0, kOneByteFrom},  {1251, 0, kOneByteFrom},  {1252, 0, kOneByteFrom},
    {1253, 0, kOneByteFrom},  {1254, 0, kOneByteFrom},  {1255, 0, kOneByteFrom},
    {1256, 0, kOneByteFrom},  {1257, 0, kOneByteFrom},  {1258, 0, kOneByteFrom},
    {1361, 7669, 7669},       {10000, 0, kOneByteFrom}, {10001, 4919, 4919},
    {10004, 0, kOneByteFrom}, {10005, 0, kOneByteFrom}, {10006, 0, kOneByteFrom},
    {10007, 0, kOneByteFrom}, {10010, 0, kOneByteFrom}, {10017, 0, kOneByteFrom},
    {10021, 0, kOneByteFrom}, {10029, 0, kOneByteFrom}, {10079, 0, kOneByteFrom},
    {10081, 0, kOneByteFrom}, {10082, 0, kOneByteFrom}, {20105, 0, kOneByteFrom},
    {20106, 0, kOneByteFrom}, {20107, 0, kOneByteFrom}, {20108, 0, kOneByteFrom},
    {20127, 0, kOneByteFrom}, {20261, 0, kOneByteFrom}, {20269, 0, kOneByteFrom},
    {20273, 0, kOneByteFrom}, {20277, 0, kOneByteFrom}, {20278, 0, kOneByteFrom},
    {20280, 0, kOneByteFrom}, {20284, 0, kOneByteFrom}, {20285, 0, kOneByteFrom},
    {20290, 0, kOneByteFrom}, {20297, 0, kOneByteFrom}, {20420, 0, kOneByteFrom},
    {20423, 0, kOneByteFrom}, {20424, 0, kOneByteFrom}, {20838, 0, kOneByteFrom},
    {20866, 0, kOneByteFrom}, {20871, 0, kOneByteFrom}, {20880, 0, kOneByteFrom},
    {20905, 0, kOneByteFrom}, {20924, 0, kOneByteFrom}, {21025, 0, kOneByteFrom},
    {21866, 0, kOneByteFrom}, {28591, 0, kOneByteFrom}, {28592, 0, kOneByteFrom},
    {28593, 0, kOneByteFrom}, {28594, 0, kOneByteFrom}, {28595, 0, kOneByteFrom},
    {28596, 0, kOneByteFrom}, {28597, 0, kOneByteFrom}, {28598, 0, kOneByteFrom},
    {28599, 0, kOneByteFrom}, {28603, 0, kOneByteFrom}, {28605, 0, kOneByteFrom},
    {38598, 0, kOneByteFrom}, {51932, 4919, 4919},      {51936, 7649, 7649},
    {51949, 7669, 7669},
};
// The Registry arrays have this many slots, and slot i belongs to row i of kServed.
constexpr int kServedCount = sizeof(kServed) / sizeof(kServed[0]);

// The structures built so far, by position in kServed, published through
// atomic pointers so that threads converting text at the same time share
// them; a structure that could not be built (memory ran short) is tried
// again next time.
struct Registry {
    // Zero-initialized, so every slot starts null, which builtOnce reads as not built yet.
    std::atomic<UnicodeLookup*> lookups[kServedCount] = {};
    std::atomic<CodePageMap*> toHashes[kServedCount] = {};
    std::atomic<CodePageMap*> fromHashes[kServedCount] = {};
};

Registry& registry() {
    // The language constructs a function-local static once, even under concurrent first calls, so
    // every caller gets the same slots.
    static Registry r;  // lives until the process ends
    return r;
}

// Binary search that is correct only while kServed stays sorted by ascending code page; a row
// added out of order can make pages past it unfindable. Returns -1 for a page not served.
int indexOf(int codePage) {
    int lo = 0, hi = kServedCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (kServed[mid].codePage == codePage) return mid;
        if (kServed[mid].codePage < codePage)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Linear scan. A served page without a text gets an empty string, which unpackTableText treats as
// adding nothing, so its map exists but is empty.
const char* tableText(int codePage) {
    for (int i = 0; i < kCodePageTableTextCount; ++i)
        if (kCodePageTableTexts[i].codePage == codePage) return kCodePageTableTexts[i].text;
    return "";
}

// Null only when createNew fails; otherwise the caller owns the returned map.
CodePageMap* unpacked(int codePage, uint32_t buckets, CodePageMap::Direction direction) {
    CodePageMap* table = CodePageMap::createNew(buckets);
    // A damaged text leaves the table with what could be read.
    if (table) table->unpackTableText(tableText(codePage), direction);
    return table;
}

// At each position, keys of 2, 3 and then 4 bytes are tried, and the first one whose value is
// exactly 2 bytes (one UTF-16 unit) is taken. Otherwise one byte is consumed: a zero byte, or a
// byte below 0x80 when asciiFlag is set, passes through, and any other byte needs a one-byte
// mapping or is dropped. Each input byte yields at most one 2-byte unit, so n*2 bytes of room
// suffice.
bool multiByteToUnicode(const CodePageMap& table, const uint8_t* bytes, uint32_t n,
                        DataBuffer& out) {
    DirectWriter w(out, uint64_t(n) * 2);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    bool all = true;
    uint8_t value[255];
    int valueLength = 0;
    uint32_t i = 0;
    while (i < n) {
        bool matched = false;
        for (int k = 2; k <= 4 && i + k <= n && !matched; ++k) {
            table.lookupMapping(bytes + i, k, value, valueLength);
            // Values are stored little-endian: value[0] is the low byte of the unit.
            if (valueLength == 2) {
                putUnit(d, static_cast<uint16_t>(value[0] | (value[1] << 8)));
                i += static_cast<uint32_t>(k);
                matched = true;
            }
        }
        if (matched) continue;
        uint8_t b = bytes[i++];
        if (b == 0 || (b < 0x80 && table.asciiFlag())) {
            putUnit(d, b);
            continue;
        }
        table.lookupMapping(&b, 1, value, valueLength);
        if (valueLength == 2)
            putUnit(d, static_cast<uint16_t>(value[0] | (value[1] << 8)));
        else
            all = false;
    }
    w.finish(d);
    return all;
}

}  // namespace

// True for every page in kServed, including one without a table text.
bool isTableCodePage(int codePage) { return indexOf(codePage) >= 0; }

namespace {

// Fills units 1 to 255. Unit 0 and any unmapped byte keep whatever the UnicodeLookup constructor
// left. With asciiFlag set, bytes below 0x80 map to themselves, because the map does not store
// them. Returns null if either allocation fails, and the temporary map is deleted on every path.
UnicodeLookup* buildLookup(int codePage) {
    CodePageMap* table = unpacked(codePage, kOneByteTemporary, CodePageMap::Direction::ToUnicode);
    UnicodeLookup* lookup = table ? new (std::nothrow) UnicodeLookup : nullptr;
    if (lookup) {
        uint8_t value[255];
        int valueLength = 0;
        for (int b = 1; b < 256; ++b) {
            if (table->asciiFlag() && b < 0x80) {
                lookup->units[b] = static_cast<uint16_t>(b);
                continue;
            }
            const uint8_t key = static_cast<uint8_t>(b);
            table->lookupMapping(&key, 1, value, valueLength);
            if (valueLength == 2)
                lookup->units[b] = static_cast<uint16_t>(value[0] | (value[1] << 8));
        }
    }
    delete table;
    return lookup;
}

// The structure in slot, built by build() when it is not there yet. Two
// threads that meet here both build it; the first to publish wins and the
// other deletes its copy (no lock: the stub carries none).
template <typename T, typename Build>
T* builtOnce(std::atomic<T*>& slot, Build build) {
    // The acquire load pairs with the release half of the compare-exchange, so a reader sees a
    // fully built structure.
    T* ready = slot.load(std::memory_order_acquire);
    if (ready) return ready;
    // A null result is returned without being stored, so the slot stays empty and a later call
    // tries again.
    T* made = build();
    // The exchange succeeds only while the slot is null. When another thread published first,
    // ready receives that thread's pointer, and this copy is deleted.
    if (!made || slot.compare_exchange_strong(ready, made, std::memory_order_acq_rel)) return made;
    delete made;
    return ready;
}

}  // namespace

// Null for a page not served, and for a multi-byte page, which uses ensureHashToUnicode instead.
const UnicodeLookup* ensureLookupToUnicode(int codePage) {
    int i = indexOf(codePage);
    if (i < 0 || kServed[i].toBuckets != 0) return nullptr;
    return builtOnce(registry().lookups[i], [codePage] { return buildLookup(codePage); });
}

// Null for a page not served, and for a one-byte page, which uses ensureLookupToUnicode instead.
const CodePageMap* ensureHashToUnicode(int codePage) {
    int i = indexOf(codePage);
    if (i < 0 || kServed[i].toBuckets == 0) return nullptr;
    return builtOnce(registry().toHashes[i], [codePage, i]() -> CodePageMap* {
        if (codePage != kMacJapanese)
            return unpacked(codePage, kServed[i].toBuckets, CodePageMap::Direction::ToUnicode);
        // Mac Japanese keeps one table text, for the direction from Unicode;
        // the other direction is its inverse.
        const CodePageMap* from = ensureHashFromUnicode(codePage);
        CodePageMap* to = from ? CodePageMap::createNew(kServed[i].toBuckets) : nullptr;
        if (to) from->invertInto(*to);
        return to;
    });
}

// Every served page, one-byte or multi-byte, gets a from-Unicode map.
const CodePageMap* ensureHashFromUnicode(int codePage) {
    int i = indexOf(codePage);
    if (i < 0) return nullptr;
    return builtOnce(registry().fromHashes[i], [codePage, i] {
        return unpacked(codePage, kServed[i].fromBuckets, CodePageMap::Direction::FromUnicode);
    });
}

// Each unit is written at d, but d advances only when the unit is kept, so an unmapped byte's unit
// is overwritten by the next one. For example, bytes 41 81 42 with units[0x81] == 0 give 41 00 42
// 00 and return false. d never passes begin + 2*i, so n*2 bytes of room suffice.
bool convertToUnicodeByLookup(const UnicodeLookup& lookup, const uint8_t* bytes, uint32_t n,
                              DataBuffer& out) {
    DirectWriter w(out, uint64_t(n) * 2);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    const uint16_t* units = lookup.units;
    bool missing = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Written in any case; kept only for a zero byte or a mapped one.
        uint8_t b = bytes[i];
        uint16_t u = units[b];
        d[0] = static_cast<uint8_t>(u);
        d[1] = static_cast<uint8_t>(u >> 8);
        bool unmapped = u == 0 && b != 0;
        d += unmapped ? 0 : 2;
        missing |= unmapped;
    }
    w.finish(d);
    return !missing;
}

// The lookup is tried first and then the hash. False when neither can be had, either because the
// page is not served or because memory ran out.
bool tableToUnicode(int codePage, const uint8_t* bytes, uint32_t n, DataBuffer& out) {
    if (const UnicodeLookup* lookup = ensureLookupToUnicode(codePage))
        return convertToUnicodeByLookup(*lookup, bytes, n, out);
    if (const CodePageMap* table = ensureHashToUnicode(codePage))
        return multiByteToUnicode(*table, bytes, n, out);
    return false;
}

bool tableFromUnicode(int codePage, const uint8_t* utf16, uint32_t n, DataBuffer& out) {
    const CodePageMap* table = ensureHashFromUnicode(codePage);
    if (!table) return false;
    // For these two pages, Arabic-Indic digits U+0660-U+0669 and U+06F0-U+06F9 are folded to ASCII
    // before the lookup. For example, U+0663 becomes '3' (0x33).
    const bool arabicDigits = codePage == 1256 || codePage == 28596;
    uint32_t units = n / 2;
    // A mapped value can be up to 4 bytes, so each unit may need 4 bytes of room.
    DirectWriter w(out, uint64_t(units) * 4);
    if (!w.ok()) return false;
    uint8_t* d = w.begin();
    // With an odd byte count, the last byte is ignored and the result starts out false.
    bool all = (n & 1) == 0;
    uint8_t value[255];
    int valueLength = 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u = static_cast<uint16_t>(utf16[2 * i] | (utf16[2 * i + 1] << 8));
        if (arabicDigits) {
            if (u >= 0x0660 && u <= 0x0669)
                u = static_cast<uint16_t>('0' + (u - 0x0660));
            else if (u >= 0x06F0 && u <= 0x06F9)
                u = static_cast<uint16_t>('0' + (u - 0x06F0));
        }
        // This check comes after the digit folding, so with asciiFlag set a folded digit is
        // written directly without a lookup.
        if (u < 0x80 && table->asciiFlag()) {
            *d++ = static_cast<uint8_t>(u);
            continue;
        }
        const uint8_t key[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        table->lookupMapping(key, 2, value, valueLength);
        // Only values of 1 to 4 bytes are written. A zero unit without a mapping still becomes a
        // zero byte.
        if (valueLength > 0 && valueLength <= 4) {
            std::memcpy(d, value, static_cast<size_t>(valueLength));
            d += valueLength;
        } else if (u == 0) {
            *d++ = 0;
        } else {
            all = false;
        }
    }
    w.finish(d);
    return all;
}
