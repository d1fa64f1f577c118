#pragma once
#include <cstddef>
#include <string>

// Every key of the settings document (root "SfxConfig") that autopack
// knows, with how the program reads it. docs/settings.md shows the same
// table; a test keeps the two alike.
struct SettingKey {
    enum Type { kBoolean, kInteger, kText };
    const char* name;
    Type type;
    const char* defaultValue;  // empty: absent unless given
    const char* meaning;
    // Non-null for a key the program never acts on: what to give instead.
    // Only its default value is taken.
    const char* instead;
    // Written by autopack from its own options; --set does not take it.
    bool setByAutopack;
};

extern const SettingKey kSettingKeys[];
extern const size_t kSettingKeyCount;

const char* settingTypeName(SettingKey::Type type);

// The key of that exact name, or null.
const SettingKey* findSettingKey(const std::string& name);
// The known key closest to name: fewest edits (a letter inserted, removed
// or replaced, or two neighbours swapped), case ignored.
const SettingKey& nearestSettingKey(const std::string& name);

// Whether value suits the key: a boolean is 0 or 1, an integer is decimal
// digits with an optional '-'. False, with a one-line reason, otherwise.
bool checkSettingValue(const SettingKey& key, const std::string& value, std::string& error);
