// The payload reader and entry extraction over arbitrary payloads, into a
// scratch directory: whatever the entry names say, nothing may appear
// outside it, and no input may crash the reader.
//
// Input: one flags byte, then the payload (the marker is put in front when
// the input lacks it, so that the fuzzer reaches the entry records).
// Flags: bit 0 checks a wrong password and then "fuzz" for an encrypted
// payload; bit 1 extracts even when that check fails (wrong keys give
// garbage names and chunks); bit 2 is a dry run.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DirectoryTimes.h"
#include "PayloadFormat.h"
#include "SimpleArchive.h"
#include "base/DataBuffer.h"
#include "base/ExtPtrArray.h"
#include "streams/MemoryDataSource.h"
#include "text/StringBuffer.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch() {
        base = fs::temp_directory_path() / ("payload_extract_fuzz-" + std::to_string(getpid()));
        fs::remove_all(base);
        dir = base / "scratch";
        fs::create_directories(dir);
        baseListing = listing(base);
        for (fs::path p = base.parent_path(); ; p = p.parent_path()) {
            ancestors.emplace_back(p, listing(p));
            if (p == p.root_path()) break;
        }
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static std::set<std::string> listing(const fs::path& p) {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p, ec)) names.insert(e.path().filename().string());
        return names;
    }
    void empty() {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }
    fs::path base;
    fs::path dir;
    std::set<std::string> baseListing;
    // The directories above, up to the root, with what they held.
    std::vector<std::pair<fs::path, std::set<std::string>>> ancestors;
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// A small input inflates to at most about a thousand times its size.
constexpr size_t kMaxInput = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t flags = data[0];
    std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const uint32_t halves[2] = {payload::markerFirstHalf(), payload::markerSecondHalf()};
    std::string marker(8, '\0');
    for (int i = 0; i < 8; ++i) marker[i] = static_cast<char>(halves[i / 4] >> (8 * (i % 4)));
    if (payload.find(marker) == std::string::npos) payload.insert(0, marker);

    Scratch& s = scratch();
    std::vector<std::string> names;
    const fs::path previous = fs::current_path();
    fs::current_path(s.dir);
    {
        MemoryDataSource source(payload.data(), static_cast<uint32_t>(payload.size()));
        SimpleArchive archive;
        archive.setSource(&source);
        StringBuffer error;
        bool ok = archive.findMarker() && archive.readInternalHeader(error) && archive.readInternalArgs();
        if (ok && archive.isEncrypted() && (flags & 1)) {
            // A wrong try first, as at the password dialog: the second try
            // is served from the verifier read by the first.
            DataBuffer cache;
            archive.setPassword("fuzy");
            archive.checkPassword(nullptr, cache);
            archive.setPassword("fuzz");
            ok = archive.checkPassword(nullptr, cache) || (flags & 2);
        }
        ExtPtrArray undo;
        ExtPtrArray pendingTimes;
        bool done = !ok;
        for (int entries = 0; !done && entries < 1000; ++entries) {
            StringBuffer name;
            bool isDirectory = false, skipped = false;
            bool handled = archive.extractNextEntry((flags & 4) != 0, done, nullptr, name,
                                                    isDirectory, &undo, skipped, &pendingTimes,
                                                    nullptr);
            if (name.getSize() > 0) names.emplace_back(name.getString());
            if (!handled) break;
        }
        applyDirectoryTimes(pendingTimes);
        undo.deleteAll();
    }
    fs::current_path(previous);

    if (Scratch::listing(s.base) != s.baseListing) std::abort();
    // Other programs come and go in the temporary and root directories; an
    // escape is a new entry there named like a component of an extracted
    // name (not only the last: a directory may be made on the way).
    for (const auto& [dir, before] : s.ancestors)
        for (const std::string& entry : Scratch::listing(dir)) {
            if (before.count(entry)) continue;
            for (const std::string& name : names)
                for (size_t from = 0; from <= name.size();) {
                    size_t cut = name.find_first_of("/\\", from);
                    if (cut == std::string::npos) cut = name.size();
                    if (cut > from && name.compare(from, cut - from, entry) == 0) std::abort();
                    from = cut + 1;
                }
        }
    s.empty();
    return 0;
}
