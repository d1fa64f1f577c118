#include "TempDir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> serial{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = fs::temp_directory_path() /
             ("qvtest-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    fs::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only entries must become writable before they can go.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::end(it);
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

fs::path TempDir::operator/(const std::string& name) const {
    return (m_path / fs::u8path(name)).make_preferred();
}

std::string utf8(const fs::path& p) { return p.u8string(); }

void setPath(XString& x, const fs::path& p) { x.setFromUtf8(utf8(p).c_str()); }

fs::path systemPath(const std::string& libraryPath) {
#ifdef _WIN32
    return fs::u8path(libraryPath);
#else
    std::string p = libraryPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    return fs::u8path(p);
#endif
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
