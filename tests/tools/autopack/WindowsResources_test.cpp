// The pieces of autopack's resource writer that need no program image:
// version numbers and keys, the resource directory (written, read back and
// refused when malformed), icon files, the manifest's level and the header
// checksum. Whole programs are checked against pefile and icoutils in
// tests/extractor/e2e/autopack_resources.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ExecutionLevel.h"
#include "IconFile.h"
#include "PeChecksum.h"
#include "ResourceTree.h"
#include "VersionResource.h"
#include "base/ByteFields.h"

namespace {

TEST(VersionNumber, PartsAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t parts[4];
    };
    const Case cases[] = {
        {"1", true, {1, 0, 0, 0}},
        {"1.2.3", true, {1, 2, 3, 0}},
        {"10.20.30.40", true, {10, 20, 30, 40}},
        {"65535.0.65535.00007", true, {65535, 0, 65535, 7}},
        {"", false, {}},
        {"1.", false, {}},
        {".1", false, {}},
        {"1..2", false, {}},
        {"1.2.3.4.5", false, {}},
        {"65536", false, {}},
        {"000001", false, {}},
        {"1.2-beta", false, {}},
        {" 1.2", false, {}},
        {"1,2,3,4", false, {}},
        {"-1", false, {}},
    };
    for (const Case& c : cases) {
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(parseVersionNumber(c.text, parts), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(parts, c.parts, sizeof parts), 0) << c.text;
        }
    }
}

TEST(VersionNumber, KeysAreMatchedInAnyCaseAndSpelledAsWindowsReadsThem) {
    EXPECT_STREQ(versionInfoKey("fileversion"), "FileVersion");
    EXPECT_STREQ(versionInfoKey("LEGALCOPYRIGHT"), "LegalCopyright");
    EXPECT_STREQ(versionInfoKey("OriginalFilename"), "OriginalFilename");
    EXPECT_EQ(versionInfoKey("FileVersion "), nullptr);
    EXPECT_EQ(versionInfoKey("Version"), nullptr);
    EXPECT_EQ(versionInfoKey(""), nullptr);
}

TEST(VersionResource, RefusesBadVersionTextsAndNonUtf8Values) {
    std::vector<uint8_t> resource;
    std::string error;
    EXPECT_FALSE(buildVersionResource({{"FileVersion", "1.x"}}, resource, error));
    EXPECT_NE(error.find("FileVersion '1.x' is not a version number"), std::string::npos) << error;
    EXPECT_FALSE(buildVersionResource({{"ProductVersion", "2.0.0.0.0"}}, resource, error));
    EXPECT_FALSE(buildVersionResource({{"ProductName", "bad \xC3 byte"}}, resource, error));
    EXPECT_FALSE(buildVersionResource({{"Comments", std::string(40000, 'x')}}, resource, error));
    ASSERT_TRUE(buildVersionResource({{"FileVersion", "1.2.3"}}, resource, error)) << error;
    // The root block's length is the whole resource.
    EXPECT_EQ(bytefields::load16(resource.data()), resource.size());
}

ResourceTree::Item item(ResourceTree::Key type, ResourceTree::Key name, uint16_t language,
                        std::string data) {
    ResourceTree::Item i;
    i.type = type;
    i.name = name;
    i.language = language;
    i.codePage = language == 0 ? 0 : 1252;
    i.data.assign(data.begin(), data.end());
    return i;
}

ResourceTree::Key named(const char16_t* name) {
    ResourceTree::Key key;
    key.named = true;
    key.name = name;
    return key;
}

TEST(ResourceTree, WrittenTreeReadsBackSortedAsTheLoaderSearchesIt) {
    const uint32_t rva = 0x5D000;
    ResourceTree tree;
    tree.put(item(ResourceTree::number(24), ResourceTree::number(1), 1033, "<assembly/>"));
    tree.put(item(ResourceTree::number(6), ResourceTree::number(7), 1033, "strings"));
    tree.put(item(named(u"MENU2"), named(u"ZED"), 0, "z"));
    tree.put(item(ResourceTree::number(4), named(u"AUTOEXPAND"), 1033, "menu"));
    tree.put(item(ResourceTree::number(4), named(u"AUTOEXPAND"), 1031, "Men\xC3\xBC"));
    tree.put(item(ResourceTree::number(4), ResourceTree::number(2), 1033, "second"));
    tree.put(item(named(u"MENU2"), named(u"ALPHA"), 0, ""));
    tree.put(item(ResourceTree::number(6), ResourceTree::number(7), 1033, "replaced"));

    const std::vector<uint8_t> section = tree.build(rva);
    ResourceTree back;
    std::string error;
    ASSERT_TRUE(back.read(section, rva, error)) << error;
    std::vector<std::string> got;
    auto text = [](const ResourceTree::Key& key) {
        return key.named ? std::string(key.name.begin(), key.name.end()) : std::to_string(key.id);
    };
    for (const ResourceTree::Item& i : back.items()) {
        const std::string type = text(i.type), name = text(i.name);
        got.push_back(type + "/" + name + "/" + std::to_string(i.language) + "/" +
                      std::to_string(i.codePage) + "=" + std::string(i.data.begin(), i.data.end()));
    }
    const std::vector<std::string> want = {
        "MENU2/ALPHA/0/0=",
        "MENU2/ZED/0/0=z",
        "4/AUTOEXPAND/1031/1252=Men\xC3\xBC",
        "4/AUTOEXPAND/1033/1252=menu",
        "4/2/1033/1252=second",
        "6/7/1033/1252=replaced",
        "24/1/1033/1252=<assembly/>",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(back.build(rva), section) << "writing what was read changes nothing";
}

TEST(ResourceTree, RefusesMalformedDirectories) {
    const uint32_t rva = 0x1000;
    ResourceTree tree;
    tree.put(item(ResourceTree::number(16), ResourceTree::number(1), 1033, "version"));
    const std::vector<uint8_t> good = tree.build(rva);
    // Layout of the one-item tree: type directory at 0 (entry at 16), name
    // directory at 24 (entry at 40), language directory at 48 (entry at
    // 64), data entry at 72.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"type entry points to itself", 20, 0x80000000u},
        {"name directory outside", 44, 0x80000000u | 0xFFFF0},
        {"data entry as a directory", 68, 0x80000000u | 24},
        {"directory where data is due", 44, 72},
        {"data entry outside", 68, 0xFFFFF0},
        {"data before the section", 72, rva - 4},
        {"data past the end", 76, 0x10000},
        {"named language", 64, 0x80000000u | 8},
        {"name outside", 16, 0x80000000u | 0xFFFFF},
        {"number above 65535", 16, 0x10000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bytefields::store32(&bad[c.at], c.value);
        ResourceTree back;
        std::string error;
        EXPECT_FALSE(back.read(bad, rva, error)) << c.name;
        EXPECT_NE(error.find("bad resource directory"), std::string::npos)
            << c.name << ": " << error;
    }
    std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
    ResourceTree back;
    std::string error;
    EXPECT_FALSE(back.read(cut, rva, error));
}

// A 2x2 icon with one 1-bit bitmap image: header, palette of two colours,
// pixel rows and mask rows of 4 bytes each.
std::vector<uint8_t> smallIcon() {
    std::vector<uint8_t> image;
    bytefields::append32(image, 40);
    bytefields::append32(image, 2);
    bytefields::append32(image, 4);
    bytefields::append16(image, 1);
    bytefields::append16(image, 1);
    image.resize(40 + 8 + 2 * 4 + 2 * 4, 0);
    std::vector<uint8_t> file;
    bytefields::append16(file, 0);
    bytefields::append16(file, 1);
    bytefields::append16(file, 1);
    file.insert(file.end(), {2, 2, 2, 0});
    bytefields::append16(file, 1);
    bytefields::append16(file, 1);
    bytefields::append32(file, static_cast<uint32_t>(image.size()));
    bytefields::append32(file, 22);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

TEST(IconFile, ImagesAndTheirGroup) {
    const std::vector<uint8_t> file = smallIcon();
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(readIconFile(file, images, error)) << error;
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].data, std::vector<uint8_t>(file.begin() + 22, file.end()));
    const std::vector<uint8_t> group = iconGroup(images, 5);
    const std::vector<uint8_t> want = {0, 0, 1, 0, 1, 0, 2, 2, 2, 0, 1, 0, 1, 0, 64, 0, 0, 0, 5, 0};
    EXPECT_EQ(group, want);

    std::vector<uint8_t> cut(file.begin(), file.end() - 1);
    EXPECT_FALSE(readIconFile(cut, images, error));
    std::vector<uint8_t> twoBits = file;
    twoBits[22 + 14] = 2;  // a depth no bitmap has
    EXPECT_FALSE(readIconFile(twoBits, images, error));
    EXPECT_NE(error.find("colour depth"), std::string::npos) << error;
    std::vector<uint8_t> tooManyColours = file;
    tooManyColours[22 + 32] = 3;
    EXPECT_FALSE(readIconFile(tooManyColours, images, error));
}

TEST(ExecutionLevel, SetsTheOneLevelAttribute) {
    std::string manifest =
        "<trustInfo><requestedExecutionLevel uiAccess=\"false\" level=\"asInvoker\"/></trustInfo>";
    std::string error;
    ASSERT_TRUE(setExecutionLevel(manifest, "requireAdministrator", error)) << error;
    EXPECT_EQ(manifest,
              "<trustInfo><requestedExecutionLevel uiAccess=\"false\" "
              "level=\"requireAdministrator\"/></trustInfo>");
    EXPECT_FALSE(setExecutionLevel(manifest, "asAdministrator", error));
    std::string none = "<assembly/>";
    EXPECT_FALSE(setExecutionLevel(none, "asInvoker", error));
    std::string twice =
        "<requestedExecutionLevel level=\"a\"/><requestedExecutionLevel level=\"b\"/>";
    EXPECT_FALSE(setExecutionLevel(twice, "asInvoker", error));
    std::string otherAttribute = "<requestedExecutionLevel xlevel=\"asInvoker\"/>";
    EXPECT_FALSE(setExecutionLevel(otherAttribute, "asInvoker", error));
}

TEST(PeChecksum, WordsWithEndAroundCarryPlusLength) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t fieldAt;
        uint32_t sum;
    };
    const Case cases[] = {
        {"two words", {1, 0, 2, 0}, 100, 3 + 4},
        {"field skipped", {1, 0, 2, 0, 9, 9, 9, 9}, 4, 3 + 8},
        {"carry folded", {0xFF, 0xFF, 2, 0}, 100, 2 + 4},
        {"odd last byte", {1, 0, 5}, 100, 6 + 3},
        {"high bytes", {0, 1, 0, 2}, 100, 0x300 + 4},
        {"field at an odd place", {1, 2, 3, 4, 5, 6, 7}, 1, 1 + 0x600 + 7 + 7},
    };
    for (const Case& c : cases) {
        PeChecksum whole(c.fieldAt);
        whole.update(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(whole.value(), c.sum) << c.name;
        PeChecksum bytewise(c.fieldAt);
        for (uint8_t b : c.bytes) bytewise.update(&b, 1);
        EXPECT_EQ(bytewise.value(), c.sum) << c.name;
    }
}

TEST(PeChecksum, PiecesOfAnySizeGiveTheSum) {
    std::vector<uint8_t> bytes(100003);
    uint32_t seed = 7;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // The definition, word by word with the carry folded at each step.
    const uint64_t fieldAt = 0xD8;
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t word = bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        if (i >= fieldAt && i < fieldAt + 4) word = 0;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    const uint32_t want = sum + static_cast<uint32_t>(bytes.size());
    for (size_t piece : {size_t(1), size_t(3), size_t(4096), size_t(65535), bytes.size()}) {
        PeChecksum checksum(fieldAt);
        for (size_t at = 0; at < bytes.size(); at += piece)
            checksum.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(checksum.value(), want) << "pieces of " << piece;
    }
}

}  // namespace
