#include "WindowsNames.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "payload/EntryPath.h"

std::string windowsNameFault(const std::string& component) {
    for (const char c : component) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char text[40];
            std::snprintf(text, sizeof text, "the control character 0x%02X", byte);
            return text;
        }
        if (std::strchr(":*?\"<>|", c) != nullptr) return std::string("the character '") + c + "'";
    }
    const char last = component.empty() ? '\0' : component.back();
    if (last == '.' || last == ' ') return last == '.' ? "a dot at its end" : "a blank at its end";
    if (isReservedDeviceName(component.c_str())) return "a reserved device name";
    return std::string();
}

namespace {

std::string foldedCase(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

bool checkCaseCollisions(const std::vector<InputEntry>& entries, std::string& error) {
    std::set<std::string> folded;
    for (const InputEntry& entry : entries) {
        if (!folded.insert(foldedCase(entry.name)).second) {
            error = "'" + entry.path +
                    "' differs from another name only in case, which Windows does not tell apart";
            return false;
        }
    }
    return true;
}
