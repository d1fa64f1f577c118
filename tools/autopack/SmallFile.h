#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a whole file of at most limit bytes (a stub, an icon, a list of
// resources). False, with a one-line reason naming the file, when it
// cannot be opened or read, or is larger.
bool readSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   std::string& error);

// Reads up to n bytes from the start of a file; fileSize receives its
// size. False, with a one-line reason naming the file, when it cannot be
// opened or read.
bool readFileStart(const std::string& path, size_t n, std::vector<uint8_t>& bytes,
                   uint64_t& fileSize, std::string& error);
