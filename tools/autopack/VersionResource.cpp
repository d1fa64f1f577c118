/*
 * Builds the binary version information resource from key and value strings, and checks version
 * numbers and key names for it. Each block is written in three steps: openBlock writes a zero
 * length and returns where the block starts, the children are written, and closeBlock stores the
 * length. Blocks nest, so a parent is closed only after all its children. buildVersionResource
 * parses FileVersion and ProductVersion into the fixed part, writes each string as a String block
 * in one StringTable, and adds a Translation entry.
 */
#include "VersionResource.h"

#include <cstring>

#include "base/ByteFields.h"
#include "base/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/UnicodeForms.h"

using bytefields::append16;
using bytefields::append32;
using bytefields::padTo;
using bytefields::store16;

namespace {

// Layout from Microsoft's documentation of VS_VERSIONINFO, VS_FIXEDFILEINFO,
// StringFileInfo, StringTable, String, VarFileInfo and Var.
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kTypeApplication = 1;
constexpr uint16_t kBinary = 0, kText = 1;
constexpr uint16_t kLanguage = 0x0409;  // US English
constexpr uint16_t kCodePage = 1200;    // Unicode
constexpr const char* kTableKey = "040904B0";

// The canonical spellings that versionInfoKey returns.
const char* const kKeys[] = {"Comments",        "CompanyName",      "FileDescription",
                             "FileVersion",     "InternalName",     "LegalCopyright",
                             "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                             "ProductName",     "ProductVersion",   "SpecialBuild"};

// Gives the UTF-16 bytes without a terminator; false for text that is not valid UTF-8.
bool utf16Of(const std::string& text, std::vector<uint8_t>& out) {
    DataBuffer wide;
    if (!utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint32_t>(text.size()), wide))
        return false;
    out.assign(wide.getData(), wide.getData() + wide.getSize());
    return true;
}

// Opens a block: its length is filled in by closeBlock.
size_t openBlock(std::vector<uint8_t>& out, const char* key, uint16_t valueLength, uint16_t type) {
    // Padding first aligns the header, since the previous sibling may end off a 4-byte boundary.
    // That padding is not counted in the sibling's length.
    padTo(out, 4);
    const size_t start = out.size();
    append16(out, 0);
    append16(out, valueLength);
    append16(out, type);
    // Each key byte becomes one UTF-16 unit, followed by a zero terminator. The padding after it
    // aligns the value.
    for (const char* c = key; *c != '\0'; ++c) append16(out, static_cast<uint8_t>(*c));
    append16(out, 0);
    padTo(out, 4);
    return start;
}

void closeBlock(std::vector<uint8_t>& out, size_t start) {
    // The length runs from the header to the current end, children included. For "Translation"
    // that is 6 header bytes, 24 key bytes with the terminator, 2 padding bytes and 4 value bytes:
    // 36.
    store16(&out[start], static_cast<uint16_t>(out.size() - start));
}

}  // namespace

const char* versionInfoKey(const std::string& key) {
    // Case-blind: "companyname" returns "CompanyName", and an unknown key returns null.
    const StringBuffer given(key.c_str());
    for (const char* name : kKeys)
        if (given.equalsIgnoreCase(name)) return name;
    return nullptr;
}

bool parseVersionNumber(const std::string& text, uint16_t (&parts)[4]) {
    // Parts that are not given stay 0.
    std::memset(parts, 0, sizeof parts);
    size_t part = 0, digits = 0;
    uint32_t value = 0;
    // i == text.size() acts as a final '.', which closes the last part.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            // An empty part or a fifth part fails, so "", "1..2" and "1.2.3.4.5" are refused.
            // "1.2.3" gives 1, 2, 3 and 0.
            if (digits == 0 || part == 4) return false;
            parts[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        // Each part has at most five digits and a value of at most 65535, so "000001" and "65536"
        // both fail.
        if (text[i] < '0' || text[i] > '9' || ++digits > 5) return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value > 0xFFFF) return false;
    }
    return true;
}

bool buildVersionResource(const std::vector<std::pair<std::string, std::string>>& strings,
                          std::vector<uint8_t>& resource, std::string& error) {
    uint16_t fileVersion[4] = {0, 0, 0, 0}, productVersion[4] = {0, 0, 0, 0};
    bool haveProduct = false;
    for (const auto& entry : strings) {
        // An exact, case-sensitive comparison; only these two keys feed the fixed part.
        const bool file = entry.first == "FileVersion", product = entry.first == "ProductVersion";
        if (!file && !product) continue;
        if (!parseVersionNumber(entry.second, file ? fileVersion : productVersion)) {
            error = entry.first + " '" + entry.second +
                    "' is not a version number (1 to 4 numbers up to 65535, "
                    "such as 1.2.3)";
            return false;
        }
        haveProduct = haveProduct || product;
    }
    // Without ProductVersion, the product version copies the file version. Without either, both
    // stay 0.
    if (!haveProduct) std::memcpy(productVersion, fileVersion, sizeof productVersion);

    std::vector<uint8_t>& out = resource;
    out.clear();
    // 52 is the size of the fixed part: the thirteen 32-bit fields written below.
    const size_t root = openBlock(out, "VS_VERSION_INFO", 52, kBinary);
    append32(out, kFixedSignature);
    append32(out, kFixedStructVersion);
    // Two 16-bit parts per field, with the first in the high half: 1.2.3 gives 0x00010002 and
    // 0x00030000.
    append32(out, (static_cast<uint32_t>(fileVersion[0]) << 16) | fileVersion[1]);
    append32(out, (static_cast<uint32_t>(fileVersion[2]) << 16) | fileVersion[3]);
    append32(out, (static_cast<uint32_t>(productVersion[0]) << 16) | productVersion[1]);
    append32(out, (static_cast<uint32_t>(productVersion[2]) << 16) | productVersion[3]);
    append32(out, kFileFlagsMask);
    append32(out, 0);  // flags
    append32(out, kOsNtWindows32);
    append32(out, kTypeApplication);
    append32(out, 0);  // subtype
    append32(out, 0);  // date, high
    append32(out, 0);  // date, low

    const size_t stringInfo = openBlock(out, "StringFileInfo", 0, kText);
    const size_t table = openBlock(out, kTableKey, 0, kText);
    for (const auto& entry : strings) {
        std::vector<uint8_t> value;
        if (!utf16Of(entry.second, value)) {
            error = "the value of " + entry.first + " is not UTF-8 text";
            return false;
        }
        // The value length counts UTF-16 units including the terminator, and it must fit in 16
        // bits.
        if (value.size() / 2 + 1 > 0xFFFF) {
            error = "the value of " + entry.first + " is too long";
            return false;
        }
        const size_t string =
            openBlock(out, entry.first.c_str(), static_cast<uint16_t>(value.size() / 2 + 1), kText);
        out.insert(out.end(), value.begin(), value.end());
        append16(out, 0);
        closeBlock(out, string);
        // Stops adding strings once the data passes the 16-bit size; the size check after
        // VarFileInfo then fails the build.
        if (out.size() > 0xFFFF) break;
    }
    closeBlock(out, table);
    closeBlock(out, stringInfo);

    const size_t varInfo = openBlock(out, "VarFileInfo", 0, kText);
    const size_t translation = openBlock(out, "Translation", 4, kBinary);
    append16(out, kLanguage);
    append16(out, kCodePage);
    closeBlock(out, translation);
    closeBlock(out, varInfo);
    // Checked before the root is closed, since closeBlock stores only 16 bits of each length.
    if (out.size() > 0xFFFF) {
        error = "the version information is too long (more than 65,535 bytes)";
        return false;
    }
    closeBlock(out, root);
    return true;
}
