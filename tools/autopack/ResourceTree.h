#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The resources of a Windows program: the three-level directory of a
// resource section (type, name, language) with the data of each item.
// Read from a section, changed, and written back as a new section.
class ResourceTree {
public:
    // A type or a name: a number, or a UTF-16 text.
    struct Key {
        bool named = false;
        uint16_t id = 0;
        std::u16string name;
        bool operator==(const Key& other) const {
            return named == other.named && (named ? name == other.name : id == other.id);
        }
    };
    struct Item {
        Key type;
        Key name;
        uint16_t language = 0;
        uint32_t codePage = 0;
        std::vector<uint8_t> data;
    };

    // Standard resource types (Microsoft's resource type documentation).
    enum Type : uint16_t { kIcon = 3, kIconGroup = 14, kVersion = 16, kManifest = 24 };

    static Key number(uint16_t id) {
        Key key;
        key.id = id;
        return key;
    }

    // Reads the directory of a section loaded at sectionRva. False, with a
    // one-line reason, for a directory that is malformed, loops or points
    // outside the section.
    bool read(const std::vector<uint8_t>& section, uint32_t sectionRva, std::string& error);

    const std::vector<Item>& items() const { return m_items; }
    // The first item of a numbered type, or null.
    const Item* first(uint16_t type) const;
    // Removes every item of a numbered type.
    void removeType(uint16_t type);
    // Adds an item, replacing one of the same type, name and language.
    void put(Item item);

    // The section's content, for a section loaded at sectionRva: the
    // directories sorted the way the loader searches them (named entries
    // first, by name; then numbers, ascending).
    std::vector<uint8_t> build(uint32_t sectionRva) const;

private:
    std::vector<Item> m_items;
};
