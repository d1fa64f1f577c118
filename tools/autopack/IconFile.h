#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A Windows icon file (.ico) taken apart into the images a program's
// resources hold: one icon resource per image and one icon group that
// lists them.
struct IconImage {
    uint8_t width = 0;   // 0 stands for 256
    uint8_t height = 0;  // 0 stands for 256
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;  // a PNG file, or a bitmap header, colours and masks
};

// The largest icon file autopack takes.
constexpr size_t kMaxIconFileSize = 16u << 20;

// Checks the whole file: the header, every directory entry, and each
// image's own header (PNG signature and size, or a bitmap header whose
// size, planes, depth and pixel and mask data agree with the entry and
// fit the image), with no image outside the file or overlapping another.
// False, with a one-line reason, for anything else.
bool readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images,
                  std::string& error);

// The icon group resource listing images, whose icon resources are
// numbered firstId, firstId + 1, ...
std::vector<uint8_t> iconGroup(const std::vector<IconImage>& images, uint16_t firstId);
