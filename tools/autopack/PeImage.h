#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A Windows program file (PE32 for x86, PE32+ for x86-64) held in memory,
// its headers and section table checked. autopack replaces the resource
// section of a stub with this and fixes every header field that follows
// from it; the rest of the program stays byte for byte as it was.
class PeImage {
public:
    struct Section {
        std::string name;
        uint32_t virtualAddress = 0;
        uint32_t virtualSize = 0;
        uint32_t rawOffset = 0;
        uint32_t rawSize = 0;
        size_t headerAt = 0;  // file offset of its entry in the section table
    };
    // Data directory indexes (Microsoft's PE format documentation).
    enum Directory { kResources = 2, kCertificates = 4, kRelocations = 5 };

    // True when bytes begin the way a program image does ("MZ" and a PE
    // signature where the DOS header points); such a file is read with
    // load or refused, never taken as something else.
    static bool looksLikeImage(const std::vector<uint8_t>& bytes);

    // Takes the file and checks it. False, with a one-line reason, for a
    // file that is not a well-formed x86 or x86-64 program whose sections
    // lie in order inside the file. Bytes after the last section (a
    // payload, a signature) are kept and reported by trailingBytes.
    bool load(std::vector<uint8_t> bytes, std::string& error);
    // The same checks for a large file of fileSize bytes of which only the
    // beginning is given (at least its headers): enough for the header
    // fields and directories, not for content or replaceResources.
    bool loadHeaders(std::vector<uint8_t> beginning, uint64_t fileSize, std::string& error);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    bool is64() const { return m_is64; }
    const std::vector<Section>& sections() const { return m_sections; }
    uint32_t directoryRva(Directory which) const;
    uint32_t directorySize(Directory which) const;
    // Bytes after the end of the last section's data.
    uint64_t trailingBytes() const { return m_fileSize - m_imageEnd; }
    // Where the header's checksum lies (Microsoft's image checksum).
    size_t checksumAt() const { return m_optionalAt + 64; }

    // The section holding the resource directory, or null; error says why.
    const Section* resourceSection(std::string& error) const;
    // A section's content as the loader maps it: its raw data, cut to or
    // padded with zeros up to its virtual size; empty for an image loaded
    // by loadHeaders.
    std::vector<uint8_t> mappedContent(const Section& section) const;

    // Replaces the resource section's content with data, built for the
    // section's unchanged address. Only the relocation section may follow
    // the resource section (nothing refers to its address but its data
    // directory, so it moves behind the new data); another section after
    // it, or trailing bytes, are refused. Sizes, the directories, the image
    // size and the initialised-data size are updated; the checksum is
    // zeroed for the caller to compute over the finished file.
    bool replaceResources(const std::vector<uint8_t>& data, std::string& error);

private:
    bool parse(std::string& error);
    void setDirectory(Directory which, uint32_t rva, uint32_t size);
    void writeSectionHeader(const Section& section);

    std::vector<uint8_t> m_bytes;
    uint64_t m_fileSize = 0;
    bool m_whole = false;
    std::vector<Section> m_sections;
    bool m_is64 = false;
    size_t m_optionalAt = 0;
    size_t m_directoriesAt = 0;
    uint32_t m_directoryCount = 0;
    uint32_t m_fileAlignment = 0;
    uint32_t m_sectionAlignment = 0;
    uint64_t m_imageEnd = 0;
};
