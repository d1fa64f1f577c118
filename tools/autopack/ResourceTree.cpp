/*
 * Reads a PE resource section into a flat list of items, each holding a type, name, language, code
 * page and a copy of its data, and writes such a list back as a section. Reader walks the
 * three-level directory recursively, checking every offset against the section size and capping
 * both entries and items. first, removeType and put edit the list. build sorts the items and
 * computes every offset before writing a byte: directories, data entries, names and then data,
 * with data addresses given as RVAs from sectionRva.
 */
#include "ResourceTree.h"

#include <algorithm>

#include "base/ByteFields.h"

using bytefields::append16;
using bytefields::append32;
using bytefields::load16;
using bytefields::load32;

namespace {

// Layout from Microsoft's PE format documentation (the .rsrc section).
constexpr uint32_t kDirectoryHeader = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kMaxItems = 1 << 16;
constexpr size_t kMaxVisits = 1 << 20;  // entries read in all, bounding shared subdirectories

// Holds the section bytes and their RVA, the items collected in walk order and the error to fill;
// visits counts every entry read across the whole walk.
struct Reader {
    const std::vector<uint8_t>& section;
    uint32_t sectionRva;
    std::vector<ResourceTree::Item>& items;
    std::string& error;
    size_t visits = 0;

    bool fail(const char* text) {
        error = std::string("bad resource directory: ") + text;
        return false;
    }

    // A name is a 16-bit count of UTF-16 units followed by that many units, with no terminator.
    // Both the count field and the text are bounds-checked in 64 bits, so an offset near 2^32
    // cannot wrap.
    bool readName(uint32_t offset, ResourceTree::Key& key) {
        if (static_cast<uint64_t>(offset) + 2 > section.size())
            return fail("a name lies outside the section");
        const uint32_t length = load16(&section[offset]);
        if (static_cast<uint64_t>(offset) + 2 + 2ull * length > section.size())
            return fail("a name lies outside the section");
        key.named = true;
        key.name.clear();
        for (uint32_t i = 0; i < length; ++i)
            key.name.push_back(static_cast<char16_t>(load16(&section[offset + 2 + 2 * i])));
        return true;
    }

    // level 0: types, 1: names, 2: languages (whose entries are data).
    bool directory(uint32_t offset, int level, ResourceTree::Item& path) {
        if (static_cast<uint64_t>(offset) + kDirectoryHeader > section.size())
            return fail("a directory lies outside the section");
        // The header's last two 16-bit fields count named and numbered entries. Their sum is how
        // many 8-byte entries follow, so 1 named and 3 numbered mean 32 bytes after the 16-byte
        // header.
        const uint32_t count =
            static_cast<uint32_t>(load16(&section[offset + 12])) + load16(&section[offset + 14]);
        if (static_cast<uint64_t>(offset) + kDirectoryHeader + kEntrySize * count > section.size())
            return fail("a directory lies outside the section");
        for (uint32_t i = 0; i < count; ++i) {
            // Recursion is at most three deep, because level rises by one per step. A directory
            // reached from several entries is read again each time, and this count bounds that
            // total work.
            if (++visits > kMaxVisits) return fail("too many entries");
            const uint8_t* entry = &section[offset + kDirectoryHeader + kEntrySize * i];
            const uint32_t nameField = load32(entry), target = load32(entry + 4);
            ResourceTree::Key key;
            // With the high bit set, the name field is an offset to a name string; otherwise it is
            // a numeric ID that must fit in 16 bits.
            if (nameField & kHighBit) {
                if (level == 2) return fail("a language is given as a name");
                if (!readName(nameField & ~kHighBit, key)) return false;
            } else {
                if (nameField > 0xFFFF) return fail("a number is out of range");
                key.id = static_cast<uint16_t>(nameField);
            }
            const bool subdirectory = (target & kHighBit) != 0;
            // Entries at levels 0 and 1 must point to subdirectories (high bit set) and entries at
            // level 2 to data entries, so every item gets exactly one type, one name and one
            // language.
            if (subdirectory != (level < 2)) return fail("the directory is not three levels deep");
            // path is shared and overwritten in place: each level sets its part before descending,
            // so data() sees the full path of the current leaf.
            if (level == 0) path.type = key;
            if (level == 1) path.name = key;
            if (level < 2) {
                if (!directory(target & ~kHighBit, level + 1, path)) return false;
                continue;
            }
            path.language = key.id;
            if (!data(target, path)) return false;
        }
        return true;
    }

    bool data(uint32_t offset, const ResourceTree::Item& path) {
        if (static_cast<uint64_t>(offset) + kDataEntrySize > section.size())
            return fail("a data entry lies outside the section");
        const uint32_t rva = load32(&section[offset]), size = load32(&section[offset + 4]);
        // The entry holds an RVA. One below the section's RVA is refused, and the end is checked
        // in 64 bits against the section size.
        const uint64_t start = static_cast<uint64_t>(rva) - sectionRva;
        if (rva < sectionRva || start + size > section.size())
            return fail("data lies outside the section");
        if (items.size() >= kMaxItems) return fail("too many items");
        ResourceTree::Item item = path;
        item.codePage = load32(&section[offset + 8]);
        // The data is copied, so items do not depend on the section buffer after read returns.
        item.data.assign(section.begin() + start, section.begin() + start + size);
        items.push_back(std::move(item));
        return true;
    }
};

// Named keys sort before numbered ones, names by UTF-16 unit value and IDs numerically, so each
// directory lists its named entries first, matching the header's named count.
bool keyLess(const ResourceTree::Key& a, const ResourceTree::Key& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

}  // namespace

bool ResourceTree::read(const std::vector<uint8_t>& section, uint32_t sectionRva,
                        std::string& error) {
    m_items.clear();
    Reader reader{section, sectionRva, m_items, error};
    Item path;
    return reader.directory(0, 0, path);
}

// A linear search in list order: it returns the first item of that numeric type, not the one with
// the lowest name or language.
const ResourceTree::Item* ResourceTree::first(uint16_t type) const {
    for (const Item& item : m_items)
        if (item.type == number(type)) return &item;
    return nullptr;
}

void ResourceTree::removeType(uint16_t type) {
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [&](const Item& item) { return item.type == number(type); }),
                  m_items.end());
}

// An item with the same type, name and language is replaced in place and keeps its position;
// otherwise the new item is appended.
void ResourceTree::put(Item item) {
    for (Item& have : m_items)
        if (have.type == item.type && have.name == item.name && have.language == item.language) {
            have = std::move(item);
            return;
        }
    m_items.push_back(std::move(item));
}

std::vector<uint8_t> ResourceTree::build(uint32_t sectionRva) const {
    std::vector<const Item*> sorted;
    for (const Item& item : m_items) sorted.push_back(&item);
    // stable_sort keeps list order among items with equal keys. put never creates such duplicates,
    // but a section given to read can hold them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item* a, const Item* b) {
        if (!(a->type == b->type)) return keyLess(a->type, b->type);
        if (!(a->name == b->name)) return keyLess(a->name, b->name);
        return a->language < b->language;
    });

    // The directories as nested runs of the sorted items: [begin, end) per
    // type, and per name within it.
    struct Run {
        size_t begin, end;
        std::vector<Run> inner;
    };
    // Splits a sorted range into consecutive runs that share a type (byType) or a name; types [3,
    // 3, 14] give the runs [0,2) and [2,3).
    auto split = [&](size_t begin, size_t end, bool byType) {
        std::vector<Run> runs;
        for (size_t i = begin; i < end;) {
            size_t j = i + 1;
            const Key& key = byType ? sorted[i]->type : sorted[i]->name;
            while (j < end && (byType ? sorted[j]->type : sorted[j]->name) == key) ++j;
            runs.push_back({i, j, {}});
            i = j;
        }
        return runs;
    };
    std::vector<Run> types = split(0, sorted.size(), true);
    for (Run& type : types) type.inner = split(type.begin, type.end, false);

    // Offsets: the type directory, the name directories, the language
    // directories, the data entries, the names, then the data.
    uint32_t at = kDirectoryHeader + kEntrySize * static_cast<uint32_t>(types.size());
    // The name directories follow the type directory. With two types holding 1 and 2 names, the
    // type directory takes 16 + 16 = 32 bytes, the name directories sit at 32 (24 bytes) and 56
    // (32 bytes), and the language directories start at 88.
    std::vector<uint32_t> nameDirs, languageDirs;
    for (const Run& type : types) {
        nameDirs.push_back(at);
        at += kDirectoryHeader + kEntrySize * static_cast<uint32_t>(type.inner.size());
    }
    for (const Run& type : types)
        for (const Run& name : type.inner) {
            languageDirs.push_back(at);
            at += kDirectoryHeader + kEntrySize * static_cast<uint32_t>(name.end - name.begin);
        }
    // The 16-byte data entry for sorted item i lies at dataEntries + 16 * i; the language entries
    // point there.
    const uint32_t dataEntries = at;
    at += kDataEntrySize * static_cast<uint32_t>(sorted.size());
    std::vector<uint8_t> names;
    // at is fixed at the end of the data entries, so names are packed right after them in the
    // order nameField is called: types first, then names. A name used by several entries is
    // written once per use.
    auto nameField = [&](const Key& key) -> uint32_t {
        if (!key.named) return key.id;
        const uint32_t offset = at + static_cast<uint32_t>(names.size());
        append16(names, static_cast<uint16_t>(key.name.size()));
        for (char16_t c : key.name) append16(names, static_cast<uint16_t>(c));
        return kHighBit | offset;
    };

    std::vector<uint8_t> out;
    auto directoryHeader = [&](size_t named, size_t numbered) {
        append32(out, 0);  // characteristics
        append32(out, 0);  // time stamp
        append32(out, 0);  // version
        append16(out, static_cast<uint16_t>(named));
        append16(out, static_cast<uint16_t>(numbered));
    };
    auto countNamed = [](const std::vector<Run>& runs, bool byType,
                         const std::vector<const Item*>& items) {
        size_t n = 0;
        for (const Run& run : runs)
            n += (byType ? items[run.begin]->type : items[run.begin]->name).named;
        return n;
    };

    // The root header holds the counts of named and numbered types, in that order.
    directoryHeader(countNamed(types, true, sorted),
                    types.size() - countNamed(types, true, sorted));
    for (size_t t = 0; t < types.size(); ++t) {
        append32(out, nameField(sorted[types[t].begin]->type));
        append32(out, kHighBit | nameDirs[t]);
    }
    size_t languageDir = 0;
    for (const Run& type : types) {
        const size_t named = countNamed(type.inner, false, sorted);
        directoryHeader(named, type.inner.size() - named);
        for (const Run& name : type.inner) {
            append32(out, nameField(sorted[name.begin]->name));
            append32(out, kHighBit | languageDirs[languageDir++]);
        }
    }
    for (const Run& type : types)
        for (const Run& name : type.inner) {
            directoryHeader(0, name.end - name.begin);
            for (size_t i = name.begin; i < name.end; ++i) {
                // Language entries point to data entries by sorted index, so the data entries
                // appear in sorted order.
                append32(out, sorted[i]->language);
                append32(out, dataEntries + kDataEntrySize * static_cast<uint32_t>(i));
            }
        }

    // Data after the names, each item on an 8-byte boundary.
    uint64_t dataAt = bytefields::alignUp(at + names.size(), 8);
    std::vector<uint32_t> dataOffsets;
    for (const Item* item : sorted) {
        dataOffsets.push_back(static_cast<uint32_t>(dataAt));
        dataAt = bytefields::alignUp(dataAt + item->data.size(), 8);
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Each data entry stores the section RVA plus the data's offset, so the result is valid
        // only at the sectionRva it was built for.
        append32(out, sectionRva + dataOffsets[i]);
        append32(out, static_cast<uint32_t>(sorted[i]->data.size()));
        append32(out, sorted[i]->codePage);
        append32(out, 0);
    }
    out.insert(out.end(), names.begin(), names.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        // resize pads with zeros up to each item's aligned offset, and the first call also pads
        // after the names. The section ends with the last item's data, unpadded.
        out.resize(dataOffsets[i], 0);
        out.insert(out.end(), sorted[i]->data.begin(), sorted[i]->data.end());
    }
    return out;
}
