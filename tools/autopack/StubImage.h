#pragma once
#include <cstdint>
#include <string>

#include "ResourceChoice.h"

class PackageOutput;

// The extractor program a payload is appended to.

// stub is a file path or the name of a stub installed beside autopack:
// "win32", "win64" or "linux". path receives the file to use (UTF-8).
bool resolveStubPath(const std::string& stub, std::string& path, std::string& error);

// The largest stub autopack takes.
constexpr size_t kMaxStubSize = 64u << 20;

// Writes the stub to output, refusing one that already carries a payload
// (that is, holds the payload marker anywhere). A Windows stub is checked
// as a program image, and gets resources (which are refused for another
// stub); a signed one or one with data after its image is refused, since
// what follows is the payload. checksumAt receives where the finished
// file's header checksum goes, or 0 for a stub that is not a Windows
// program.
bool writeStub(const std::string& path, const ResourceChoice& resources, PackageOutput& output,
               uint64_t& checksumAt, std::string& error);

// Which program the stub is: the Linux one (an ELF file) makes links and
// restores POSIX modes; the Windows ones (anything else) do neither.
enum class StubKind { kWindows, kLinux };
bool readStubKind(const std::string& path, StubKind& kind, std::string& error);
