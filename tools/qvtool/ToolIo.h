#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// Input and output for the subcommands: a named file, or standard input and
// output when no name (or "-") is given. Errors are reported on standard
// error as one line naming the file.
namespace toolio {

using ChunkFn = std::function<void(const uint8_t* bytes, size_t n)>;

// Streams the input in pieces; false (after reporting) when it cannot be read.
bool readChunks(const char* path, const ChunkFn& onChunk);

// Writes bytes unchanged to standard output (no CR LF translation on
// Windows); false when the write fails.
bool writeStdout(const void* bytes, size_t n);

// Prints "qvtool: message" on standard error and returns 1.
int fail(const char* message, const char* detail = nullptr);

// Lowercase hexadecimal of bytes, printed on one line.
void printHexLine(const uint8_t* bytes, size_t n);

}  // namespace toolio
