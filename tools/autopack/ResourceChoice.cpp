/*
 * Fills a ResourceChoice from KEY=VALUE texts and from a resource list file. addVersionInfo checks
 * a key with versionInfoKey and stores the key text it returns, then appends the pair or, for a
 * key already present, replaces or keeps the value. readResourceFile parses the whole file into a
 * fresh ResourceChoice, so a bad line leaves choice untouched. Only after the whole file parses
 * does it merge the result into choice, where fields already set win.
 */
#include "ResourceChoice.h"

#include <cstdint>

#include "ExecutionLevel.h"
#include "SmallFile.h"
#include "VersionResource.h"
#include "text/StringBuffer.h"

namespace {

constexpr size_t kMaxResourceFileSize = 64 * 1024;

// Strips spaces and tabs at both ends; a string of only blanks becomes empty.
std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A path counts as absolute when it starts with a slash or backslash, or has a colon in second
// place, such as "C:app.ico".
bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() > 1 && path[1] == ':');
}

}  // namespace

bool addVersionInfo(ResourceChoice& choice, const std::string& keyValue, bool keepEarlier,
                    std::string& error) {
    const size_t equals = keyValue.find('=');
    const char* key =
        equals == std::string::npos ? nullptr : versionInfoKey(keyValue.substr(0, equals));
    if (key == nullptr) {
        error = equals == std::string::npos
                    ? "version information needs KEY=VALUE, not '" + keyValue + "'"
                    : "unknown version information key '" + keyValue.substr(0, equals) +
                          "' (Comments, CompanyName, FileDescription, FileVersion, "
                          "InternalName, LegalCopyright, LegalTrademarks, "
                          "OriginalFilename, PrivateBuild, ProductName, ProductVersion, "
                          "SpecialBuild)";
        return false;
    }
    // A key already in the list is never added twice: its value is replaced, or with keepEarlier
    // the call succeeds and leaves it unchanged.
    for (auto& have : choice.versionInfo)
        if (have.first == key) {
            if (!keepEarlier) have.second = keyValue.substr(equals + 1);
            return true;
        }
    choice.versionInfo.emplace_back(key, keyValue.substr(equals + 1));
    return true;
}

bool readResourceFile(const std::string& path, ResourceChoice& choice, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readSmallFile(path, kMaxResourceFileSize, bytes, error)) return false;
    std::string text(bytes.begin(), bytes.end());
    // A UTF-8 byte order mark is dropped so that the first key compares as written.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    ResourceChoice read;
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // at moves past the newline; after a last line without a newline, at exceeds the size and
        // the loop ends.
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.find('\0') != std::string::npos) {
            error = where + "the line holds a zero byte";
            return false;
        }
        const size_t equals = line.find('=');
        // Without "=" the key is empty text, which leads to the "expected KEY=VALUE" error below.
        const std::string key = trimmed(line.substr(0, equals == std::string::npos ? 0 : equals));
        const std::string value =
            equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
        const StringBuffer keyText(key.c_str());
        // Icon and ExecutionLevel, matched regardless of case, go to single string fields; every
        // other key is treated as version text.
        std::string* single = keyText.equalsIgnoreCase("Icon")             ? &read.iconPath
                              : keyText.equalsIgnoreCase("ExecutionLevel") ? &read.executionLevel
                                                                           : nullptr;
        if (equals == std::string::npos || key.empty()) {
            error = where + "expected KEY=VALUE";
            return false;
        }
        if (single != nullptr) {
            // A field already set means this file gave the key before, since read starts empty and
            // choice is not consulted here.
            if (!single->empty() || value.empty()) {
                error = where + (value.empty() ? key + " needs a value" : key + " is given twice");
                return false;
            }
            if (single == &read.executionLevel && !isExecutionLevel(value)) {
                error = where + "unknown execution level '" + value +
                        "' (asInvoker, highestAvailable or requireAdministrator)";
                return false;
            }
            *single = value;
            continue;
        }
        const size_t before = read.versionInfo.size();
        std::string reason;
        if (!addVersionInfo(read, key + "=" + value, true, reason)) {
            error = where + reason;
            return false;
        }
        // With keepEarlier, addVersionInfo succeeds on a repeated key without growing the list, so
        // an unchanged size means the file names the key twice.
        if (read.versionInfo.size() == before) {
            error = where + key + " is given twice";
            return false;
        }
    }

    // A relative icon path is joined to the file's folder. "res/app.txt" with "Icon=app.ico" gives
    // "res/app.ico"; a list path without a slash leaves the icon path as given.
    if (!read.iconPath.empty() && !isAbsolute(read.iconPath)) {
        const size_t slash = path.find_last_of("/\\");
        if (slash != std::string::npos) read.iconPath = path.substr(0, slash + 1) + read.iconPath;
    }
    // Values in choice, such as those from the command line, take precedence; the file only fills
    // what is still empty.
    if (choice.iconPath.empty()) choice.iconPath = read.iconPath;
    if (choice.executionLevel.empty()) choice.executionLevel = read.executionLevel;
    for (const auto& entry : read.versionInfo)
        if (!addVersionInfo(choice, entry.first + "=" + entry.second, true, error)) return false;
    return true;
}
