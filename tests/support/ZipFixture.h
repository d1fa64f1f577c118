#pragma once
// Zip archives made and read by standard tools (Info-ZIP zip and unzip,
// 7-Zip) for the interoperability tests: a scratch directory, a shell
// runner, and just enough of the zip container to take an entry's stored
// bytes out of an archive and to write an archive around stored bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zipfixture {

struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosTime = 0;  // time in the low half, date in the high half
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;
    std::vector<uint8_t> extra;  // the local header's extra field
    std::vector<uint8_t> data;   // the stored bytes, encryption included
};

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    return v;
}

inline void put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Entries in central-directory order; sizes and offsets come from the
// central directory, so data descriptors need no special handling.
inline std::vector<Entry> readZip(const std::string& path) {
    std::vector<uint8_t> z = readFile(path);
    std::vector<Entry> entries;
    size_t eocd = z.size() >= 22 ? z.size() - 22 : 0;
    while (eocd > 0 && le(z, eocd, 4) != 0x06054b50) --eocd;
    if (le(z, eocd, 4) != 0x06054b50) return entries;
    size_t at = le(z, eocd + 16, 4);
    for (uint32_t i = 0, count = le(z, eocd + 10, 2); i < count; ++i) {
        Entry e;
        e.flags = static_cast<uint16_t>(le(z, at + 8, 2));
        e.method = static_cast<uint16_t>(le(z, at + 10, 2));
        e.dosTime = le(z, at + 12, 4);
        e.crc = le(z, at + 16, 4);
        uint32_t csize = le(z, at + 20, 4);
        e.uncompressedSize = le(z, at + 24, 4);
        uint32_t nameLen = le(z, at + 28, 2), extraLen = le(z, at + 30, 2),
                 commentLen = le(z, at + 32, 2);
        e.name.assign(z.begin() + at + 46, z.begin() + at + 46 + nameLen);
        size_t local = le(z, at + 42, 4);
        uint32_t lname = le(z, local + 26, 2), lextra = le(z, local + 28, 2);
        e.extra.assign(z.begin() + local + 30 + lname, z.begin() + local + 30 + lname + lextra);
        size_t data = local + 30 + lname + lextra;
        e.data.assign(z.begin() + data, z.begin() + data + csize);
        entries.push_back(e);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

inline void writeZip(const std::string& path, const std::vector<Entry>& entries) {
    std::vector<uint8_t> z, central;
    for (const Entry& e : entries) {
        uint32_t offset = static_cast<uint32_t>(z.size());
        auto header = [&](std::vector<uint8_t>& b, bool isCentral) {
            put(b, isCentral ? 0x02014b50 : 0x04034b50, 4);
            if (isCentral) put(b, 0x033F, 2);  // made by: Unix, 6.3
            put(b, e.method == 99 ? 51 : 20, 2);
            put(b, e.flags, 2);
            put(b, e.method, 2);
            put(b, e.dosTime, 4);
            put(b, e.crc, 4);
            put(b, static_cast<uint32_t>(e.data.size()), 4);
            put(b, e.uncompressedSize, 4);
            put(b, static_cast<uint32_t>(e.name.size()), 2);
            put(b, static_cast<uint32_t>(e.extra.size()), 2);
            if (isCentral) {
                put(b, 0, 2);            // comment
                put(b, 0, 2);            // disk
                put(b, 0, 2);            // internal attributes
                put(b, 0x81A40000u, 4);  // external: regular file, 0644
                put(b, offset, 4);
            }
            b.insert(b.end(), e.name.begin(), e.name.end());
            b.insert(b.end(), e.extra.begin(), e.extra.end());
        };
        header(z, false);
        z.insert(z.end(), e.data.begin(), e.data.end());
        header(central, true);
    }
    uint32_t cdOffset = static_cast<uint32_t>(z.size());
    z.insert(z.end(), central.begin(), central.end());
    put(z, 0x06054b50, 4);
    put(z, 0, 4);
    put(z, static_cast<uint32_t>(entries.size()), 2);
    put(z, static_cast<uint32_t>(entries.size()), 2);
    put(z, static_cast<uint32_t>(central.size()), 4);
    put(z, cdOffset, 4);
    put(z, 0, 2);
    writeFile(path, z);
}

#ifndef _WIN32
// A fresh directory below /tmp, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/qvzipXXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~ScratchDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Runs a shell command, its own output discarded unless it redirects it;
// its exit status.
inline int run(const std::string& command) {
    int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace zipfixture
