/*
 * Rewrites the level attribute of the one requestedExecutionLevel element in manifest text, using
 * plain string searches rather than an XML parser.
 */
#include "ExecutionLevel.h"

namespace {

constexpr const char* kElement = "<requestedExecutionLevel";
constexpr const char* kAttribute = "level=\"";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool isExecutionLevel(const std::string& level) {
    return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

bool setExecutionLevel(std::string& manifest, const std::string& level, std::string& error) {
    if (!isExecutionLevel(level)) {
        error = "unknown execution level '" + level +
                "' (asInvoker, highestAvailable or requireAdministrator)";
        return false;
    }
    const size_t element = manifest.find(kElement);
    const size_t close = element == std::string::npos ? element : manifest.find('>', element);
    // A second occurrence after the first element's '>' is refused, so exactly one element is ever
    // edited.
    if (close == std::string::npos || manifest.find(kElement, close) != std::string::npos) {
        error = "the stub's manifest has no single requestedExecutionLevel element";
        return false;
    }
    // The attribute is the one preceded by white space inside the element
    // (uiAccess="..." and the like end in other letters).
    size_t at = manifest.find(kAttribute, element);
    // The search stays within the element: a match at or after close ends the loop and is rejected
    // below.
    while (at != std::string::npos && at < close && !isSpace(manifest[at - 1]))
        at = manifest.find(kAttribute, at + 1);
    const size_t valueAt =
        at == std::string::npos ? at : at + std::char_traits<char>::length(kAttribute);
    const size_t valueEnd = at == std::string::npos ? at : manifest.find('"', valueAt);
    if (at == std::string::npos || at > close || valueEnd == std::string::npos ||
        valueEnd > close) {
        error = "the stub's manifest requests no execution level";
        return false;
    }
    // Only the characters between the quotes change, so a manifest with level="asInvoker" keeps
    // its other attributes and layout.
    manifest.replace(valueAt, valueEnd - valueAt, level);
    return true;
}
