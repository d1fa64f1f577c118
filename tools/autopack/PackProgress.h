#pragma once
#include <cstdint>

// How far a run of buildPackage has come.
struct PackCounts {
    uint64_t files = 0;        // file entries to pack
    uint64_t directories = 0;  // directory entries
    uint64_t links = 0;        // link entries
    uint64_t bytesTotal = 0;   // the files' sizes when they were listed
    uint64_t filesDone = 0;    // files read to their end
    uint64_t bytesIn = 0;      // file content compressed so far
    uint64_t bytesOut = 0;     // bytes written to the output, the stub's included
};

// Told the counts as the work goes on (after each chunk read, each file done
// and every tenth of a second while waiting for a chunk to be compressed),
// and once more with done set when the output is complete; always on the
// thread that runs buildPackage. An observer that draws throttles itself.
class PackProgress {
public:
    virtual ~PackProgress() = default;
    virtual void update(const PackCounts& counts, bool done) = 0;
};
