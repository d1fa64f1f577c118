#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// Input and output for the subcommands: a named file, or standard input and
// output when no name (or "-") is given. Errors are reported on standard
// error as one line naming the file.
namespace toolio {

using ChunkFn = std::function<void(const uint8_t* bytes, size_t n)>;

// The named input file or standard input, read piece by piece.
class InStream {
public:
    // Reports when the file cannot be opened; isOpen() then says false.
    explicit InStream(const char* path);
    ~InStream();
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;

    bool isOpen() const { return m_f != nullptr; }
    // Up to n bytes; 0 at the end or after a read error.
    size_t read(void* buffer, size_t n);
    bool readFailed() const { return m_failed; }
    // False (after reporting) when a read failed.
    bool finish();

private:
    const char* m_path;
    bool m_std;
    bool m_failed = false;
    std::FILE* m_f = nullptr;
};

// The named output file (created or truncated) or standard output.
class OutStream {
public:
    // Reports when the file cannot be created; isOpen() then says false.
    explicit OutStream(const char* path);
    ~OutStream();
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    bool isOpen() const { return m_f != nullptr; }
    // False once any write has failed.
    bool write(const void* bytes, size_t n);
    // The writer could not produce all of its output: finish reports a
    // write error.
    void markFailed() { m_failed = true; }
    // Flushes and closes; false (after reporting) when a write failed.
    bool finish();

private:
    const char* m_path;
    bool m_std;
    bool m_failed = false;
    std::FILE* m_f = nullptr;
};

// Streams the input in pieces; false (after reporting) when it cannot be read.
bool readChunks(const char* path, const ChunkFn& onChunk);

// Reads the whole input; false (after reporting) when it cannot be read.
bool readAll(const char* path, std::vector<uint8_t>& out);

// Writes bytes to the named file, or standard output when no name (or "-")
// is given; false (after reporting) when that fails.
bool writeAll(const char* path, const void* bytes, size_t n);

// Hexadecimal text (even length, either case) to bytes; false if malformed.
bool parseHex(const char* text, std::vector<uint8_t>& out);

// Prints "qvtool: message" on standard error and returns 1.
int fail(const char* message, const char* detail = nullptr);

// Lowercase hexadecimal of bytes, printed on one line.
void printHexLine(const uint8_t* bytes, size_t n);

// Streams the input through update, then prints the digestSize bytes that
// finish writes as one hexadecimal line. The subcommand's exit code: 0, or 1
// (after reporting) when the input cannot be read.
int printDigest(const char* path, const ChunkFn& update, size_t digestSize,
                const std::function<void(uint8_t* digest)>& finish);

}  // namespace toolio
