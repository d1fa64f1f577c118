// autopack's readers of outside files over arbitrary bytes: icon files,
// resource directories and program images. None may crash; what they
// accept must survive being written again: a resource directory written
// from what was read reads back the same, and a program whose resource
// section was rebuilt is still a well-formed program with the same
// resources.
//
// Input: one selector byte (0: icon file, 1: resource section, other:
// program image), then the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "IconFile.h"
#include "PeImage.h"
#include "ResourceTree.h"

namespace {

constexpr uint32_t kSectionRva = 0x5000;

bool sameItems(const ResourceTree& a, const ResourceTree& b) {
    if (a.items().size() != b.items().size()) return false;
    for (size_t i = 0; i < a.items().size(); ++i) {
        const ResourceTree::Item& x = a.items()[i];
        const ResourceTree::Item& y = b.items()[i];
        if (!(x.type == y.type) || !(x.name == y.name) || x.language != y.language ||
            x.codePage != y.codePage || x.data != y.data)
            return false;
    }
    return true;
}

void checkResourceSection(const std::vector<uint8_t>& section) {
    ResourceTree tree;
    std::string error;
    if (!tree.read(section, kSectionRva, error)) return;
    // Read back in the written order, then written again: the same bytes.
    const std::vector<uint8_t> written = tree.build(kSectionRva);
    ResourceTree back;
    if (!back.read(written, kSectionRva, error) || back.build(kSectionRva) != written) std::abort();
}

void checkImage(std::vector<uint8_t> bytes) {
    PeImage image;
    std::string error;
    if (!image.load(std::move(bytes), error)) return;
    const PeImage::Section* section = image.resourceSection(error);
    ResourceTree tree;
    if (section == nullptr ||
        !tree.read(image.mappedContent(*section), section->virtualAddress, error))
        return;
    const uint32_t rva = section->virtualAddress;
    if (!image.replaceResources(tree.build(rva), error)) return;
    PeImage rebuilt;
    if (!rebuilt.load(image.bytes(), error)) std::abort();
    const PeImage::Section* again = rebuilt.resourceSection(error);
    ResourceTree back;
    if (again == nullptr || !back.read(rebuilt.mappedContent(*again), rva, error)) std::abort();
    ResourceTree sorted;
    if (!sorted.read(tree.build(rva), rva, error) || !sameItems(back, sorted)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::string error;
    if (data[0] == 0) {
        std::vector<IconImage> images;
        if (readIconFile(bytes, images, error)) (void)iconGroup(images, 1);
    } else if (data[0] == 1) {
        checkResourceSection(bytes);
    } else {
        checkImage(bytes);
    }
    return 0;
}
