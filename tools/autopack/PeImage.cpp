/*
 * Checks the headers of a Windows x86 or x86-64 program, held either whole or only its beginning,
 * records its section table, and can replace its resources with new bytes. Both load paths end in
 * parse, which accepts only a strict layout: sections back to back in address and in file order,
 * and resource and relocation directories inside sections. That layout is what lets
 * replaceResources rewrite the file by cutting it at the resources and appending the new data. The
 * offsets that parse finds (optional header, directories, section headers) are reused by the
 * accessors and writers. m_whole records whether m_bytes is the entire file.
 */
#include "PeImage.h"

#include <algorithm>
#include <cstring>

#include "base/ByteFields.h"

using bytefields::alignUp;
using bytefields::load16;
using bytefields::load32;
using bytefields::store32;

namespace {

// Field offsets from Microsoft's PE format documentation.
constexpr size_t kNewHeaderPointer = 0x3C;
constexpr size_t kCoffSize = 20;
constexpr size_t kSectionEntrySize = 40;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kDll = 0x2000;
// These optional-header offsets are used for PE32 and PE32+ alike.
constexpr size_t kInitializedDataField = 8;
constexpr size_t kSectionAlignmentField = 32;
constexpr size_t kFileAlignmentField = 36;
constexpr size_t kImageSizeField = 56;
constexpr size_t kHeadersSizeField = 60;
constexpr uint32_t kMaxSections = 96;

// Zero is excluded. For example, 4096 & 4095 is 0, so 4096 passes.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A size the image's 32-bit fields can hold (a 32-bit size_t always can).
bool fitsIn32Bits(uint64_t n) { return n <= 0xFFFFFFFFu; }

// Returning false lets callers write "return fail(...)".
bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

}  // namespace

bool PeImage::looksLikeImage(const std::vector<uint8_t>& bytes) {
    // At least the pointer at 0x3C must be present, and the file must start with "MZ".
    if (bytes.size() < kNewHeaderPointer + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    const uint64_t peAt = load32(&bytes[kNewHeaderPointer]);
    // peAt is widened to 64 bits so that peAt + 4 cannot wrap before the bounds test.
    return peAt + 4 <= bytes.size() && std::memcmp(&bytes[peAt], "PE\0\0", 4) == 0;
}

bool PeImage::load(std::vector<uint8_t> bytes, std::string& error) {
    // The whole file is in hand, so the section data is checked against the buffer itself.
    m_fileSize = bytes.size();
    m_bytes = std::move(bytes);
    m_whole = true;
    return parse(error);
}

bool PeImage::loadHeaders(std::vector<uint8_t> beginning, uint64_t fileSize, std::string& error) {
    // The file size is never taken as smaller than what was read. m_whole is true when the
    // beginning happens to be the whole file.
    m_fileSize = std::max<uint64_t>(fileSize, beginning.size());
    m_bytes = std::move(beginning);
    m_whole = m_bytes.size() == m_fileSize;
    return parse(error);
}

bool PeImage::parse(std::string& error) {
    m_sections.clear();
    const std::vector<uint8_t>& b = m_bytes;
    const uint64_t size = b.size();        // what the headers must lie in
    const uint64_t fileSize = m_fileSize;  // what the sections must lie in
    if (!looksLikeImage(b) || size < kNewHeaderPointer + 4)
        return fail(error, "not a Windows program");
    const uint64_t peAt = load32(&b[kNewHeaderPointer]);
    // The signature and the 20-byte COFF header must both lie within the bytes read.
    if (peAt + 4 + kCoffSize > size || std::memcmp(&b[peAt], "PE\0\0", 4) != 0)
        return fail(error, "not a Windows program (no PE header)");
    const uint8_t* coff = &b[peAt + 4];
    const uint16_t machine = load16(coff);
    const uint32_t sectionCount = load16(coff + 2);
    const uint32_t symbolTable = load32(coff + 8);
    const uint32_t optionalSize = load16(coff + 16);
    const uint16_t characteristics = load16(coff + 18);
    if (machine != kMachineI386 && machine != kMachineAmd64)
        return fail(error, "not an x86 or x86-64 program");
    if ((characteristics & kExecutableImage) == 0 || (characteristics & kDll) != 0)
        return fail(error, "not a program (a library or an object file)");
    // A file with a nonzero symbol-table pointer is refused.
    if (symbolTable != 0) return fail(error, "the program carries a symbol table (strip it)");
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return fail(error, "bad number of sections");

    m_optionalAt = peAt + 4 + kCoffSize;
    // At least 2 bytes are needed so that the magic can be read.
    if (m_optionalAt + optionalSize > size || optionalSize < 2)
        return fail(error, "the optional header is cut short");
    const uint16_t magic = load16(&b[m_optionalAt]);
    // The magic must agree with the machine: PE32 with i386, PE32+ with x86-64.
    if (magic == kMagicPe32 && machine == kMachineI386) {
        m_is64 = false;
    } else if (magic == kMagicPe32Plus && machine == kMachineAmd64) {
        m_is64 = true;
    } else {
        return fail(error, "the optional header does not match the machine");
    }
    // The directory count lies 4 bytes before the directory table, at offset 92 or 108, and it
    // must lie inside the optional header.
    const size_t countField = m_is64 ? 108 : 92;
    m_directoriesAt = m_optionalAt + (m_is64 ? 112 : 96);
    if (countField + 4 > optionalSize) return fail(error, "the optional header is cut short");
    m_directoryCount = load32(&b[m_optionalAt + countField]);
    // The count must exceed kRelocations so that entries up to the relocations can be read, must
    // not exceed 16, and the table must fit inside the optional header.
    if (m_directoryCount <= kRelocations || m_directoryCount > 16 ||
        m_directoriesAt + 8ull * m_directoryCount > m_optionalAt + optionalSize)
        return fail(error, "bad number of data directories");

    const uint8_t* opt = &b[m_optionalAt];
    m_sectionAlignment = load32(opt + kSectionAlignmentField);
    m_fileAlignment = load32(opt + kFileAlignmentField);
    // For example, a file alignment of 512 with a section alignment of 4096 passes, while 1024
    // with 512 fails.
    if (!isPowerOfTwo(m_fileAlignment) || m_fileAlignment < 512 || m_fileAlignment > 65536 ||
        !isPowerOfTwo(m_sectionAlignment) || m_sectionAlignment < m_fileAlignment)
        return fail(error, "bad section or file alignment");
    const uint64_t tableAt = m_optionalAt + optionalSize;
    const uint64_t tableEnd = tableAt + kSectionEntrySize * sectionCount;
    const uint32_t headersSize = load32(opt + kHeadersSizeField);
    // The header size must cover the section table, lie within the bytes read and be a multiple of
    // the file alignment.
    if (tableEnd > headersSize || headersSize > size || headersSize % m_fileAlignment != 0)
        return fail(error, "bad size of headers");

    // Sections follow each other in address and in the file, none past the end.
    uint64_t nextAddress = alignUp(headersSize, m_sectionAlignment);
    // File data may start only after the headers.
    uint64_t nextRaw = headersSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* e = &b[tableAt + kSectionEntrySize * i];
        Section s;
        // The 8-byte name need not end in a zero byte, so strnlen stops at 8.
        s.name.assign(reinterpret_cast<const char*>(e),
                      strnlen(reinterpret_cast<const char*>(e), 8));
        s.virtualSize = load32(e + 8);
        s.virtualAddress = load32(e + 12);
        s.rawSize = load32(e + 16);
        s.rawOffset = load32(e + 20);
        s.headerAt = tableAt + kSectionEntrySize * i;
        // For example, with 0x400 bytes of headers and a section alignment of 0x1000, the first
        // section must start at 0x1000.
        if (s.virtualAddress != nextAddress)
            return fail(error, "section '" + s.name + "' is not where the previous one ends");
        // A section at 0x1000 with 0x1234 bytes and an alignment of 0x1000 puts the next one at
        // 0x3000.
        const uint64_t extent = std::max<uint64_t>(s.virtualSize, s.rawSize);
        if (extent == 0) return fail(error, "section '" + s.name + "' is empty");
        nextAddress = alignUp(s.virtualAddress + extent, m_sectionAlignment);
        // Sections without file data skip the file checks and leave nextRaw where it is.
        if (s.rawSize != 0) {
            if (s.rawOffset < nextRaw || s.rawOffset % m_fileAlignment != 0 ||
                s.rawSize % m_fileAlignment != 0 ||
                static_cast<uint64_t>(s.rawOffset) + s.rawSize > fileSize)
                return fail(error, "the data of section '" + s.name +
                                       "' is out of order or out of the file");
            nextRaw = static_cast<uint64_t>(s.rawOffset) + s.rawSize;
        }
        m_sections.push_back(s);
    }
    // The image size must equal the aligned end of the last section.
    if (load32(opt + kImageSizeField) != nextAddress) return fail(error, "bad size of image");
    // This is the end of the last section's file data; anything beyond it is trailing data.
    m_imageEnd = nextRaw;

    // Each directory that is present must lie within the virtual size of a single section.
    for (Directory d : {kResources, kRelocations}) {
        const uint64_t rva = directoryRva(d), end = rva + directorySize(d);
        if (rva == 0) continue;
        const bool inside =
            std::any_of(m_sections.begin(), m_sections.end(), [&](const Section& s) {
                return rva >= s.virtualAddress &&
                       end <= static_cast<uint64_t>(s.virtualAddress) + s.virtualSize;
            });
        if (!inside) return fail(error, "a data directory lies outside the sections");
    }
    return true;
}

uint32_t PeImage::directoryRva(Directory which) const {
    // This is in bounds because parse placed the whole directory table inside the optional header.
    return load32(&m_bytes[m_directoriesAt + 8 * which]);
}

uint32_t PeImage::directorySize(Directory which) const {
    return load32(&m_bytes[m_directoriesAt + 8 * which + 4]);
}

void PeImage::setDirectory(Directory which, uint32_t rva, uint32_t size) {
    store32(&m_bytes[m_directoriesAt + 8 * which], rva);
    store32(&m_bytes[m_directoriesAt + 8 * which + 4], size);
}

void PeImage::writeSectionHeader(const Section& section) {
    // Only the size and position fields are rewritten; the name and the flags stay.
    uint8_t* e = &m_bytes[section.headerAt];
    store32(e + 8, section.virtualSize);
    store32(e + 12, section.virtualAddress);
    store32(e + 16, section.rawSize);
    store32(e + 20, section.rawOffset);
}

const PeImage::Section* PeImage::resourceSection(std::string& error) const {
    const uint32_t rva = directoryRva(kResources);
    if (rva == 0 || directorySize(kResources) == 0) {
        error = "the program has no resources";
        return nullptr;
    }
    // The resources must start exactly at a section that has file data.
    for (const Section& s : m_sections)
        if (s.virtualAddress == rva && s.rawSize != 0) return &s;
    error = "the program's resources do not fill a section of their own";
    return nullptr;
}

std::vector<uint8_t> PeImage::mappedContent(const Section& section) const {
    // With only the headers loaded, there is no section data to return.
    if (!m_whole) return std::vector<uint8_t>();
    // This copies as the loader maps the section. Raw 0x200 with virtual 0x180 copies 0x180 bytes;
    // raw 0x200 with virtual 0x300 copies 0x200 bytes and adds 0x100 zero bytes.
    const size_t raw = std::min(section.rawSize, section.virtualSize);
    std::vector<uint8_t> content(m_bytes.begin() + section.rawOffset,
                                 m_bytes.begin() + section.rawOffset + raw);
    content.resize(section.virtualSize, 0);
    return content;
}

bool PeImage::replaceResources(const std::vector<uint8_t>& data, std::string& error) {
    const Section* found = resourceSection(error);
    if (found == nullptr) return false;
    // The file is cut at the resources, so it must be held whole with nothing after its last
    // section.
    if (!m_whole || trailingBytes() != 0)
        return fail(error, "the program has data after its last section");
    const size_t index = static_cast<size_t>(found - m_sections.data());
    Section* relocations = nullptr;
    for (size_t i = index + 1; i < m_sections.size(); ++i) {
        Section& s = m_sections[i];
        // Only the relocation section, directly after the resources and with file data, may follow
        // them.
        if (i == index + 1 && s.virtualAddress == directoryRva(kRelocations) && s.rawSize != 0) {
            relocations = &s;
            continue;
        }
        return fail(error, "section '" + s.name +
                               "' follows the resources (only the relocations may follow them)");
    }
    if (data.empty() || data.size() > 0x7FFFFFFF)
        return fail(error, "bad size of the new resources");
    // No other directory may point into what is rewritten or moved.
    for (uint32_t d = 0; d < m_directoryCount; ++d) {
        if (d == kResources || d == kRelocations || d == kCertificates) continue;
        const uint64_t rva = directoryRva(static_cast<Directory>(d));
        // Everything from the resources' address onward is rewritten or moved. The certificate
        // entry is skipped because it holds a file offset, not an address.
        if (rva != 0 && rva >= found->virtualAddress)
            return fail(error, "data directory " + std::to_string(d) +
                                   " points into the resources or after them");
    }

    Section& rsrc = m_sections[index];
    const uint32_t oldRawSize = rsrc.rawSize;
    // The relocation bytes are copied before the cut below overwrites them.
    std::vector<uint8_t> relocationData;
    if (relocations != nullptr)
        relocationData.assign(m_bytes.begin() + relocations->rawOffset,
                              m_bytes.begin() + relocations->rawOffset + relocations->rawSize);

    // For example, 0x1234 bytes of new data with a file alignment of 0x200 give a raw size of
    // 0x1400 and a virtual size of 0x1234.
    m_bytes.resize(rsrc.rawOffset);
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    bytefields::padTo(m_bytes, m_fileAlignment);
    rsrc.virtualSize = static_cast<uint32_t>(data.size());
    rsrc.rawSize = static_cast<uint32_t>(m_bytes.size() - rsrc.rawOffset);
    writeSectionHeader(rsrc);
    // The directory gets the exact size of the new data, not the padded one.
    setDirectory(kResources, rsrc.virtualAddress, rsrc.virtualSize);
    uint64_t imageSize =
        alignUp(static_cast<uint64_t>(rsrc.virtualAddress) + rsrc.virtualSize, m_sectionAlignment);
    if (relocations != nullptr) {
        // The relocations move to the next aligned address after the resources. Their file data
        // follows the padded resources, so it stays aligned, and their sizes and directory size
        // are kept.
        relocations->virtualAddress = static_cast<uint32_t>(imageSize);
        relocations->rawOffset = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), relocationData.begin(), relocationData.end());
        writeSectionHeader(*relocations);
        setDirectory(kRelocations, relocations->virtualAddress, directorySize(kRelocations));
        imageSize = alignUp(imageSize + std::max(relocations->virtualSize, relocations->rawSize),
                            m_sectionAlignment);
    }
    // The image size and file size must still fit the header's 32-bit fields.
    if (!fitsIn32Bits(imageSize) || !fitsIn32Bits(m_bytes.size()))
        return fail(error, "the program grows too large");

    uint8_t* opt = &m_bytes[m_optionalAt];
    store32(opt + kImageSizeField, static_cast<uint32_t>(imageSize));
    // The initialized-data total changes by exactly the change in the resources' raw size.
    store32(opt + kInitializedDataField,
            load32(opt + kInitializedDataField) - oldRawSize + rsrc.rawSize);
    // The bytes have changed, so the header checksum is set to zero.
    store32(&m_bytes[checksumAt()], 0);
    // The file now ends at its last section, so there are no trailing bytes.
    m_imageEnd = m_bytes.size();
    return true;
}
