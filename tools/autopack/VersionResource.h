#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The version information resource (VS_VERSIONINFO) of a program: the
// numeric file and product versions and the texts Windows shows in the
// file's properties, in US English with Unicode texts.

// The version texts a program may carry, spelled as Windows reads them,
// or null for another key; key is matched in any case.
const char* versionInfoKey(const std::string& key);

// "1", "1.2", "1.2.3" or "1.2.3.4", each part a decimal number up to
// 65535; missing parts are 0. False for any other text.
bool parseVersionNumber(const std::string& text, uint16_t (&parts)[4]);

// The resource for strings (canonical keys, UTF-8 values, no key twice).
// The numeric file version comes from FileVersion (0.0.0.0 without it),
// the numeric product version from ProductVersion, else it is the file
// version. False, with a one-line reason, for a version text that is not
// a version number, a value that is not UTF-8, or a resource too large.
bool buildVersionResource(const std::vector<std::pair<std::string, std::string>>& strings,
                          std::vector<uint8_t>& resource, std::string& error);
