#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One directory or file to pack, in the order of the payload.
struct InputEntry {
    uint8_t type = 0;         // payload::kEntryDirectory or payload::kEntryFile
    std::string name;         // UTF-8, '\' separators, relative to the input's parent
    std::string path;         // UTF-8 path to read it from
    uint64_t localTime = 0;   // last write, Windows FILETIME in local time
    uint32_t attributes = 0;  // Windows attributes as the library reads them
};

// Walks the inputs (files or directories) in order. A directory comes
// before its contents, which follow sorted by name, so the same tree always
// gives the same list. Links are followed; a directory reached again through
// a link inside itself is refused, and a link inside a directory that leads
// nowhere is left out with a line in skipped. False, with a one-line reason
// in error, when something cannot be read, is neither file nor directory,
// or two entries would get the same name.
bool collectInputs(const std::vector<std::string>& inputs, std::vector<InputEntry>& entries,
                   std::vector<std::string>& skipped, std::string& error);
