/*
 * Applies the chosen icon, version information and execution level to a Windows stub's resource
 * tree. writeStubResources reads the tree from the resource section and picks a language. It then
 * applies each non-empty choice in the order icon, version, execution level. Finally it builds the
 * tree back for the same RVA and hands the result to PeImage::replaceResources, so the image is
 * not touched by any failure that happens before that last call.
 */
#include "StubResources.h"

#include "ExecutionLevel.h"
#include "IconFile.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "SmallFile.h"
#include "VersionResource.h"

namespace {

constexpr uint16_t kUsEnglish = 0x0409;
constexpr uint16_t kFirstIconId = 1;
constexpr uint16_t kGroupId = 1;
constexpr uint16_t kVersionId = 1;

// Builds an item with a numeric type and name; codePage is left at 0.
ResourceTree::Item numbered(uint16_t type, uint16_t id, uint16_t language,
                            std::vector<uint8_t> data) {
    ResourceTree::Item item;
    item.type = ResourceTree::number(type);
    item.name = ResourceTree::number(id);
    item.language = language;
    item.data = std::move(data);
    return item;
}

bool putIcon(ResourceTree& tree, const std::string& path, uint16_t language, std::string& error) {
    std::vector<uint8_t> file;
    std::vector<IconImage> images;
    if (!readSmallFile(path, kMaxIconFileSize, file, error)) return false;
    // The file is parsed before anything is removed, so a bad icon leaves the tree as it was.
    if (!readIconFile(file, images, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    tree.removeType(ResourceTree::kIcon);
    tree.removeType(ResourceTree::kIconGroup);
    // The group is built from images before the loop below moves their data out. For three images,
    // the icons get ids 1, 2 and 3 and the group gets id 1.
    tree.put(
        numbered(ResourceTree::kIconGroup, kGroupId, language, iconGroup(images, kFirstIconId)));
    for (size_t i = 0; i < images.size(); ++i)
        tree.put(numbered(ResourceTree::kIcon, static_cast<uint16_t>(kFirstIconId + i), language,
                          std::move(images[i].data)));
    return true;
}

bool putExecutionLevel(ResourceTree& tree, const std::string& level, std::string& error) {
    const ResourceTree::Item* found = tree.first(ResourceTree::kManifest);
    if (found == nullptr) {
        error = "the stub has no manifest";
        return false;
    }
    // A copy is edited. put then replaces the original, which has the same type, name and
    // language.
    ResourceTree::Item manifest = *found;
    std::string text(manifest.data.begin(), manifest.data.end());
    if (!setExecutionLevel(text, level, error)) return false;
    manifest.data.assign(text.begin(), text.end());
    tree.put(std::move(manifest));
    return true;
}

}  // namespace

bool writeStubResources(PeImage& image, const ResourceChoice& choice, std::string& error) {
    const PeImage::Section* section = image.resourceSection(error);
    ResourceTree tree;
    if (section == nullptr ||
        !tree.read(image.mappedContent(*section), section->virtualAddress, error))
        return false;
    // New items take the language of the stub's manifest.
    const ResourceTree::Item* manifest = tree.first(ResourceTree::kManifest);
    // Falls back to kUsEnglish when the stub has no manifest item.
    const uint16_t language = manifest != nullptr ? manifest->language : kUsEnglish;

    if (!choice.iconPath.empty() && !putIcon(tree, choice.iconPath, language, error)) return false;
    if (!choice.versionInfo.empty()) {
        std::vector<uint8_t> version;
        if (!buildVersionResource(choice.versionInfo, version, error)) return false;
        // Every version item, of any language, is removed first, so the stub ends with exactly
        // one.
        tree.removeType(ResourceTree::kVersion);
        tree.put(numbered(ResourceTree::kVersion, kVersionId, language, std::move(version)));
    }
    if (!choice.executionLevel.empty() && !putExecutionLevel(tree, choice.executionLevel, error))
        return false;
    // Built for the section's own RVA, because the resource directory refers to its data by
    // addresses relative to where the section is loaded.
    return image.replaceResources(tree.build(section->virtualAddress), error);
}
