#pragma once
#include <string>
#include <utility>
#include <vector>

// What goes into the payload's settings document.
struct SettingsChoice {
    std::string configPath;  // UTF-8; empty: start from the defaults
    std::vector<std::pair<std::string, std::string>> values;  // KEY, VALUE in order
    bool encrypted = false;
    int keyBits = 128;
};

// The version the payloads record as VersionCreatedBy.
constexpr const char* kAutopackVersion = "1.0.0";

// The settings document: the defaults, or the given document instead, then
// each value in order, then Encryption, KeyLength and VersionCreatedBy as
// this payload has them. False, with a one-line reason, when the document
// cannot be loaded or a value cannot be set.
bool buildSettingsXml(const SettingsChoice& choice, std::string& xml, std::string& error);
