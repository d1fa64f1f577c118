#pragma once
#include <string>

class PackageOutput;

// The extractor program a payload is appended to.

// stub is a file path or the name of a stub installed beside autopack:
// "win32", "win64" or "linux". path receives the file to use (UTF-8).
bool resolveStubPath(const std::string& stub, std::string& path, std::string& error);

// Copies the stub to output, refusing one that already carries a payload
// (that is, holds the payload marker anywhere).
bool copyStub(const std::string& path, PackageOutput& output, std::string& error);

// Which program the stub is: the Linux one (an ELF file) makes links and
// restores POSIX modes; the Windows ones (anything else) do neither.
enum class StubKind { kWindows, kLinux };
bool readStubKind(const std::string& path, StubKind& kind, std::string& error);
