#include "StubImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PackageOutput.h"
#include "PayloadWriter.h"
#include "PayloadFormat.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FilePaths.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace {

constexpr uint32_t kReadSize = 1 << 20;
constexpr size_t kMarkerSize = 8;

const char* installedStubName(const std::string& name) {
    if (name == "win32") return "autounpack-win32.exe";
    if (name == "win64") return "autounpack-win64.exe";
    if (name == "linux") return "autounpack-linux";
    return nullptr;
}

}  // namespace

bool resolveStubPath(const std::string& stub, std::string& path, std::string& error) {
    const char* installed = installedStubName(stub);
    if (installed == nullptr) {
        path = stub;
        return true;
    }
    XString module;
    getModulePath(module);
    std::string directory = module.getUtf8();
    const size_t slash = directory.find_last_of("\\/");
    if (directory.empty() || slash == std::string::npos) {
        error = "cannot find the directory of the autopack program";
        return false;
    }
    path = directory.substr(0, slash + 1) + installed;
#ifndef _WIN32
    // The library gives paths the Windows way; messages show the native one.
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return true;
}

bool copyStub(const std::string& path, PackageOutput& output, std::string& error) {
    XString name;
    QuiverHandle handle;
    LogNull log;
    int errorKind = 0;
    if (!name.setFromUtf8(path.c_str()) || !openForReadWin32(name, handle, errorKind, &log)) {
        error = "cannot open the stub '" + path + "'";
        return false;
    }

    std::string marker;
    PayloadWriter::appendUInt32(marker, payload::markerFirstHalf());
    PayloadWriter::appendUInt32(marker, payload::markerSecondHalf());

    // The last bytes of the previous read stay in front of the next, so a
    // marker that straddles two reads is seen too.
    std::vector<uint8_t> buffer(kMarkerSize - 1 + kReadSize);
    size_t kept = 0;
    for (;;) {
        uint32_t got = 0;
        bool endOfFile = false;
        if (!handle.readChunk(buffer.data() + kept, kReadSize, got, endOfFile, &log)) {
            error = "cannot read the stub '" + path + "'";
            return false;
        }
        if (got == 0) return true;
        const uint8_t* begin = buffer.data();
        const uint8_t* end = begin + kept + got;
        const uint8_t* at = std::search(begin, end, marker.begin(), marker.end(),
                                        [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
        if (at != end) {
            error = "the stub '" + path + "' already holds a payload";
            return false;
        }
        if (!output.write(buffer.data() + kept, got)) {
            error = output.error();
            return false;
        }
        const size_t tail = std::min<size_t>(kMarkerSize - 1, kept + got);
        std::memmove(buffer.data(), end - tail, tail);
        kept = tail;
    }
}

bool readStubKind(const std::string& path, StubKind& kind, std::string& error) {
    XString name;
    QuiverHandle handle;
    LogNull log;
    int errorKind = 0;
    uint8_t magic[4] = {};
    uint32_t got = 0;
    bool endOfFile = false;
    if (!name.setFromUtf8(path.c_str()) || !openForReadWin32(name, handle, errorKind, &log) ||
        !handle.readChunk(magic, sizeof magic, got, endOfFile, &log)) {
        error = "cannot open the stub '" + path + "'";
        return false;
    }
    const bool elf = got == 4 && std::memcmp(magic, "\x7F" "ELF", 4) == 0;
    kind = elf ? StubKind::kLinux : StubKind::kWindows;
    return true;
}
