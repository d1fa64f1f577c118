/*
 * Reads a .ico file into one IconImage per directory entry and builds the icon-group resource that
 * lists them. readIconFile checks the header and each entry. It copies each image's bytes, then
 * checks them as a PNG (signature, IHDR size) or as a bitmap (header, colour table, pixel and mask
 * rows). Last, it sorts the byte ranges to find overlaps. iconGroup writes the same directory
 * again, but each entry ends in a 16-bit resource id instead of a file offset.
 */
#include "IconFile.h"

#include <algorithm>
#include <cstring>

#include "base/ByteFields.h"

using bytefields::append16;
using bytefields::append32;
using bytefields::load16;
using bytefields::load32;

namespace {

// Layouts from Microsoft's icon documentation (ICONDIR, ICONDIRENTRY,
// BITMAPINFOHEADER) and the PNG specification (signature, IHDR).
constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBitmapHeaderSize = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The PNG signature, then IHDR's 4-byte length and 4-byte type, then its 13 data bytes: 29 bytes
// in all.
constexpr size_t kPngHeaderEnd = 8 + 8 + 13;  // signature, IHDR length and type, IHDR data

// PNG stores its integers big-endian, unlike the icon directory.
uint32_t loadBig32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Images are counted from 1 in the message, so index 0 is reported as "image 1".
bool fail(std::string& error, size_t image, const std::string& text) {
    error = "bad icon file: image " + std::to_string(image + 1) + ": " + text;
    return false;
}

bool checkPng(const IconImage& image, uint32_t width, uint32_t height, size_t index,
              std::string& error) {
    const uint8_t* d = image.data.data();
    // IHDR's length sits at bytes 8 to 11 and its type at bytes 12 to 15; the width and height
    // follow at 16 and 20.
    if (image.data.size() < kPngHeaderEnd || std::memcmp(d + 12, "IHDR", 4) != 0 ||
        loadBig32(d + 8) != 13)
        return fail(error, index, "the PNG image has no header");
    if (loadBig32(d + 16) != width || loadBig32(d + 20) != height)
        return fail(error, index, "the PNG image's size differs from its directory entry");
    return true;
}

bool checkBitmap(IconImage& image, uint32_t width, uint32_t height, size_t index,
                 std::string& error) {
    const uint8_t* d = image.data.data();
    if (image.data.size() < kBitmapHeaderSize || load32(d) != kBitmapHeaderSize)
        return fail(error, index, "neither a PNG image nor a bitmap header");
    const uint32_t bmpWidth = load32(d + 4), bmpHeight = load32(d + 8);
    const uint16_t planes = load16(d + 12), bits = load16(d + 14);
    const uint32_t compression = load32(d + 16), colorsUsed = load32(d + 32);
    // An icon bitmap stacks the colour pixels and the mask, so its header gives twice the entry's
    // height: a 32 by 32 entry has biHeight 64.
    if (bmpWidth != width || bmpHeight != 2 * height)
        return fail(error, index, "the bitmap's size differs from its directory entry");
    if (planes != 1 || compression != 0)
        return fail(error, index, "the bitmap is not plain (planes, compression)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(error, index, "the bitmap's colour depth is not 1, 4, 8, 16, 24 or 32 bits");
    // A bit count of 0 in the directory entry accepts any depth; the header's depth is then copied
    // into the image.
    if (image.bitCount != 0 && image.bitCount != bits)
        return fail(error, index, "the bitmap's colour depth differs from its directory entry");
    uint64_t colors = colorsUsed;
    if (bits <= 8) {
        // Zero colours used means a full table: 16 entries at 4 bits.
        if (colors == 0) colors = 1u << bits;
        if (colors > (1u << bits))
            return fail(error, index, "the bitmap has more colours than its depth allows");
    } else if (colors != 0) {
        return fail(error, index, "a bitmap of more than 8 bits has a colour table");
    }
    // Rows are padded to 4 bytes. At 32 by 32 and 4 bits, a pixel row is 16 bytes, a mask row is 4
    // bytes, and needed is 40 + 64 + 32 × 20 = 744 bytes.
    const uint64_t pixelRow = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t maskRow = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    const uint64_t needed = kBitmapHeaderSize + 4 * colors + height * (pixelRow + maskRow);
    if (needed > image.data.size())
        return fail(error, index, "the bitmap's pixels and mask are cut short");
    image.bitCount = bits;
    image.planes = 1;
    return true;
}

}  // namespace

bool readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images,
                  std::string& error) {
    images.clear();
    if (file.size() > kMaxIconFileSize) {
        error = "bad icon file: larger than 16 MiB";
        return false;
    }
    // The first two 16-bit fields must be 0 and 1; any other values are refused before the
    // directory is read.
    if (file.size() < kHeaderSize || load16(&file[0]) != 0 || load16(&file[2]) != 1) {
        error = "bad icon file: no icon header";
        return false;
    }
    const size_t count = load16(&file[4]);
    // Worked in 64 bits; 3 entries end the directory at byte 6 + 48 = 54.
    const uint64_t directoryEnd = kHeaderSize + kEntrySize * count;
    if (count == 0 || directoryEnd > file.size()) {
        error = count == 0 ? "bad icon file: it holds no image"
                           : "bad icon file: the directory is cut short";
        return false;
    }
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[kHeaderSize + kEntrySize * i];
        IconImage image;
        image.width = e[0];
        image.height = e[1];
        image.colorCount = e[2];
        image.planes = load16(e + 4);
        image.bitCount = load16(e + 6);
        const uint64_t size = load32(e + 8), offset = load32(e + 12);
        if (e[3] != 0 || image.planes > 1)
            return fail(error, i, "bad directory entry (reserved byte, planes)");
        // The image must start after the directory and end within the file; an image of zero size
        // is refused.
        if (size == 0 || offset < directoryEnd || offset + size > file.size())
            return fail(error, i, "its data lies outside the file");
        ranges.emplace_back(offset, offset + size);
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        // A width or height byte of 0 means 256 pixels; the byte itself is kept, so iconGroup
        // writes 0 again.
        const uint32_t width = image.width == 0 ? 256 : image.width;
        const uint32_t height = image.height == 0 ? 256 : image.height;
        const bool png =
            size >= sizeof kPngSignature && std::memcmp(image.data.data(), kPngSignature, 8) == 0;
        if (png ? !checkPng(image, width, height, i, error)
                : !checkBitmap(image, width, height, i, error))
            return false;
        // A PNG entry with no bit count is given 32; planes is always written as 1.
        if (png && image.bitCount == 0) image.bitCount = 32;
        image.planes = 1;
        images.push_back(std::move(image));
    }
    // Once sorted by start, overlapping ranges must be neighbours, so comparing each range with
    // the one before it finds every overlap.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) {
            error = "bad icon file: two images overlap";
            images.clear();
            return false;
        }
    return true;
}

// Six header bytes, then 14 bytes per image, so three images make 54 bytes.
std::vector<uint8_t> iconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
    std::vector<uint8_t> out;
    append16(out, 0);
    append16(out, 1);
    append16(out, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        out.push_back(image.width);
        out.push_back(image.height);
        out.push_back(image.colorCount);
        out.push_back(0);
        append16(out, image.planes);
        append16(out, image.bitCount);
        append32(out, static_cast<uint32_t>(image.data.size()));
        // The id replaces the entry's file offset: with firstId 1, the images get ids 1, 2 and 3
        // in the order given.
        append16(out, static_cast<uint16_t>(firstId + i));
    }
    return out;
}
