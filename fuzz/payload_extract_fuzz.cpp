// The payload reader and entry extraction over arbitrary payloads, into a
// scratch directory: whatever the entry names say, nothing may appear
// outside it, and no input may crash the reader. The scratch directory
// holds planted links, "d" to a directory outside and "f" to a file
// outside: neither target may change. Link entries may make links of their
// own; nothing may be written through them either.
//
// Input: one flags byte, then the payload (the marker is put in front when
// the input lacks it, so that the fuzzer reaches the entry records).
// Flags: bit 0 checks a wrong password and then "fuzz" for an encrypted
// payload; bit 1 extracts even when that check fails (wrong keys give
// garbage names and chunks, or pieces that fail their authentication);
// bit 2 is a dry run. Extraction runs on the decoding pool with two
// workers, then on the single-threaded road, which must make the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/DataBuffer.h"
#include "extraction/TreeWriter.h"
#include "extraction/UndoList.h"
#include "payload/DecodePool.h"
#include "payload/PayloadFormat.h"
#include "payload/PayloadReader.h"
#include "platform/DirectoryHandle.h"
#include "request/RunLog.h"
#include "streams/MemoryDataSource.h"
#include "streams/Output.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch() {
        base = fs::temp_directory_path() / ("payload_extract_fuzz-" + std::to_string(getpid()));
        fs::remove_all(base);
        dir = base / "scratch";
        fs::create_directories(dir);
        outsideDir = base / "outside-dir";
        outsideFile = base / "outside-file";
        fs::create_directories(outsideDir);
        std::FILE* f = std::fopen(outsideFile.c_str(), "w");
        std::fputs("outside", f);
        std::fclose(f);
        outsideFileTime = fs::last_write_time(outsideFile);
        outsideDirTime = fs::last_write_time(outsideDir);
        plantLinks();
        // The current directory is another, watched to stay empty.
        cwd = base / "cwd";
        fs::create_directories(cwd);
        fs::current_path(cwd);
        baseListing = listing(base);
        for (fs::path p = base.parent_path();; p = p.parent_path()) {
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
        for (const auto& e : fs::directory_iterator(p, ec))
            names.insert(e.path().filename().string());
        return names;
    }
    void plantLinks() {
        fs::create_directory_symlink(outsideDir, dir / "d");
        fs::create_symlink(outsideFile, dir / "f");
    }
    void empty() {
        // Recorded modes may have left directories that cannot be entered
        // or emptied; links are not followed.
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory() && !it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        plantLinks();
    }
    // The link targets as planted.
    bool outsideUnchanged() const {
        std::error_code ec;
        if (!fs::is_empty(outsideDir, ec) || fs::last_write_time(outsideDir) != outsideDirTime)
            return false;
        std::FILE* f = std::fopen(outsideFile.c_str(), "r");
        if (!f) return false;
        char text[16] = {};
        size_t n = std::fread(text, 1, sizeof text, f);
        std::fclose(f);
        return std::string(text, n) == "outside" &&
               fs::last_write_time(outsideFile) == outsideFileTime &&
               (fs::status(outsideFile).permissions() & fs::perms::owner_write) != fs::perms::none;
    }
    fs::path base;
    fs::path dir;
    fs::path cwd;
    fs::path outsideDir;
    fs::path outsideFile;
    fs::file_time_type outsideDirTime;
    fs::file_time_type outsideFileTime;
    std::set<std::string> baseListing;
    // The directories above, up to the root, with what they held.
    std::vector<std::pair<fs::path, std::set<std::string>>> ancestors;
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Opens the payload and checks the password as the flags say; false when
// extraction would not go on.
bool openPayload(PayloadReader& archive, MemoryDataSource& source, uint8_t flags) {
    StringBuffer error;
    // Authenticated encryption's seeds take few key derivation iterations,
    // so that every input runs in a moment.
    archive.setMinimumIterations(1);
    bool ok = archive.open(&source, error);
    if (ok && archive.isEncrypted() && (flags & 1)) {
        // A wrong try first, as at the password dialog: the second try
        // is served from the verifier read by the first.
        archive.setPassword("fuzy");
        archive.checkPassword(error);
        archive.setPassword("fuzz");
        ok = archive.checkPassword(error) == PasswordCheck::kRight || (flags & 2);
        // As the self-extractors do before writing: every piece's tag.
        if (ok && archive.isSealed()) ok = archive.authenticateAll(error) || (flags & 2);
    }
    return ok;
}

// The entry names, read by the reader alone.
std::vector<std::string> entryNames(const std::string& payload, uint8_t flags) {
    std::vector<std::string> names;
    MemoryDataSource source(payload.data(), static_cast<uint32_t>(payload.size()));
    PayloadReader archive;
    if (!openPayload(archive, source, flags)) return names;
    for (int entries = 0; entries < 1000; ++entries) {
        PayloadEntry entry;
        if (!archive.readEntryHeader(entry, nullptr) || entry.type == payload::kEntryEnd) break;
        names.emplace_back(entry.name.getString());
        Output discard;
        uint32_t crc = 0;
        uint64_t size = 0;
        if (entry.type == payload::kEntryFile &&
            !archive.readFileContent(entry, discard, nullptr, crc, size, nullptr))
            break;
    }
    return names;
}

// What an extraction made: its result and the scratch directory's tree
// (paths with sizes; links with their targets).
struct Outcome {
    bool ok = false;
    std::string error;
    std::set<std::string> tree;
    bool operator==(const Outcome& other) const {
        return ok == other.ok && error == other.error && tree == other.tree;
    }
};

// Extracts into the scratch directory on the decoding pool with that many
// workers (1: the single-threaded road).
Outcome extract(const std::string& payload, uint8_t flags, unsigned workers, Scratch& s) {
    Outcome outcome;
    MemoryDataSource source(payload.data(), static_cast<uint32_t>(payload.size()));
    PayloadReader archive;
    if (!openPayload(archive, source, flags)) return outcome;
    XString path;
    path.setFromUtf8(s.dir.c_str());
    DirectoryHandle target;
    if (!target.open(path, nullptr)) std::abort();
    UndoList undo(&target);
    RunLog runLog;
    TreeWriter writer((flags & 4) ? nullptr : &target, &undo, nullptr, runLog, false);
    DecodePool pool(archive);
    EntrySource& entries =
        workers > 1 && pool.start(workers) ? static_cast<EntrySource&>(pool) : archive;
    const ExtractionResult result = writer.extractAll(entries);
    outcome.ok = result.ok;
    outcome.error = result.errorText.getString();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string line = fs::relative(it->path(), s.dir, ec).string();
        if (it->is_symlink(ec))
            line += " -> " + fs::read_symlink(it->path(), ec).string();
        else if (it->is_regular_file(ec))
            line += " " + std::to_string(it->file_size(ec));
        outcome.tree.insert(line);
    }
    return outcome;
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
    const std::vector<std::string> names = entryNames(payload, flags);
    const Outcome pooled = extract(payload, flags, 2, s);

    if (!s.outsideUnchanged() || !fs::is_empty(s.cwd)) std::abort();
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
    // The single-threaded road makes the same of it.
    s.empty();
    if (!(extract(payload, flags, 1, s) == pooled)) std::abort();
    s.empty();
    return 0;
}
