#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "payload/EntryPath.h"

// One directory, file or symbolic link to pack, in the order of the payload.
struct InputEntry {
    uint8_t type = 0;         // payload::kEntryDirectory, kEntryFile or kEntryLink
    std::string name;         // UTF-8, '\' separators, relative to the input's parent
    std::string path;         // UTF-8 path to read it from
    uint64_t localTime = 0;   // last write, Windows FILETIME in local time; 0 for links
    uint32_t attributes = 0;  // Windows attributes as the library reads them
    uint32_t mode = 0;        // POSIX permission bits (0777)
    uint64_t size = 0;        // files: the size when listed
    std::string linkTarget;   // links: the target as the system stores it
};

// How symbolic links inside the input directories are packed. Links named
// as inputs themselves are always followed.
struct LinkPolicy {
    // Store what links lead to instead of the links; a link that leads
    // nowhere is then left out.
    bool follow = false;
    // Store links whose targets are absolute or lead out of the packed
    // tree as they are (otherwise they are refused).
    bool keepAsIs = false;
};

// What collectInputs found.
struct InputTree {
    std::vector<InputEntry> entries;
    std::vector<std::string> skipped;  // a line for each input left out
    size_t links = 0;                  // link entries among entries
};

// A file never to pack, even when it lies inside an input: the program
// being written, or the stub it starts from.
struct LeftOutFile {
    std::string path;  // UTF-8
    std::string what;  // for the skipped line: "the output", "the stub"
};

// Walks the contents of each directory of contentsOf (at the root, dot
// files included), then the inputs (files or directories), in order. A directory comes
// before its contents, which follow sorted by name, so the same tree always
// gives the same list. Pipes, sockets and devices, and the files leftOut
// names, are left out with a line in skipped. A directory reached again
// through a followed link inside itself is refused. False, with a one-line
// reason in error, when something cannot be read, a name holds '\', a link
// leads outside against the policy, or two entries would get the same name.
bool collectInputs(const std::vector<std::string>& contentsOf,
                   const std::vector<std::string>& inputs, const LinkPolicy& links, NameRules rules,
                   const std::vector<LeftOutFile>& leftOut, InputTree& tree, std::string& error);
