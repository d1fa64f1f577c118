#pragma once
#include <filesystem>
#include <string>

#include "text/XString.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Tests create and inspect files
// through std::filesystem, independently of the library.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // name below the directory, in the system's separator form.
    std::filesystem::path operator/(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// The path as UTF-8 text, and as the library's text string.
std::string utf8(const std::filesystem::path& p);
void setPath(XString& x, const std::filesystem::path& p);

// A path as the library shows it ('\\' separators), for std::filesystem.
std::filesystem::path systemPath(const std::string& libraryPath);

// Writes bytes to a file (created or truncated) and reads a file whole.
void writeFile(const std::filesystem::path& p, const std::string& bytes);
std::string readFile(const std::filesystem::path& p);
