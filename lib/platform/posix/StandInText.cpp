#include <cstring>

#include "base/DataBuffer.h"
#include "platform/SystemCodePage.h"
#include "platform/posix/StandIn.h"
#include "text/EncodingConvert.h"

namespace standin {
namespace {

constexpr int kUtf16CodePage = 1200;
constexpr int kUtf8CodePage = 65001;

// The system's conversions of its call texts, done as the library does them.
std::string convert(int fromCp, int toCp, const void* bytes, size_t n) {
    DataBuffer out;
    EncodingConvert().convert(fromCp, toCp, bytes, static_cast<uint32_t>(n), out, nullptr);
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

}  // namespace

std::string utf8FromWide(const WCHAR* units) {
    size_t n = 0;
    while (units[n]) ++n;
    return convert(kUtf16CodePage, kUtf8CodePage, units, n * sizeof(WCHAR));
}

std::u16string wideFromUtf8(const std::string& utf8) {
    std::string bytes = convert(kUtf8CodePage, kUtf16CodePage, utf8.data(), utf8.size());
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(&out[0], bytes.data(), out.size() * 2);
    return out;
}

std::string utf8FromAnsi(const char* ansi) {
    return convert(qv::systemAnsiCodePage(), kUtf8CodePage, ansi, std::strlen(ansi));
}

std::string ansiFromUtf8(const std::string& utf8) {
    return convert(kUtf8CodePage, qv::systemAnsiCodePage(), utf8.data(), utf8.size());
}

std::string posixPath(const std::string& path) {
    std::string p = path;
    if (p.compare(0, 8, "\\\\?\\UNC\\") == 0) {
        p = "//" + p.substr(8);
    } else if (p.compare(0, 4, "\\\\?\\") == 0) {
        p = p.substr(4);
    }
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::string windowsPath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

DWORD copyOut(const std::string& utf8, DWORD size, LPWSTR buffer) {
    std::u16string wide = wideFromUtf8(utf8);
    if (wide.size() >= size) return static_cast<DWORD>(wide.size() + 1);
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(wide.size());
}

DWORD copyOut(const std::string& utf8, DWORD size, LPSTR buffer) {
    std::string ansi = ansiFromUtf8(utf8);
    if (ansi.size() >= size) return static_cast<DWORD>(ansi.size() + 1);
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return static_cast<DWORD>(ansi.size());
}

}  // namespace standin
