/*
 * Finds the stub file, checks it and copies it to the package output, applying the chosen
 * resources to a Windows stub on the way. resolveStubPath maps an installed stub name to a file
 * beside the running program. writeStub reads the file within kMaxStubSize, refuses one that holds
 * the payload marker, and sends a program image through PeImage and writeStubResources.
 * readStubKind tells the Linux stub from the others by the file's first four bytes.
 */
#include "StubImage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PackageOutput.h"
#include "PayloadWriter.h"
#include "PeImage.h"
#include "SmallFile.h"
#include "StubResources.h"
#include "base/ByteFields.h"
#include "payload/PayloadFormat.h"
#include "platform/FilePaths.h"
#include "text/XString.h"

namespace {

// Builds the eight-byte marker from its two 32-bit halves in bytefields byte order, then looks for
// it anywhere in the bytes.
bool holdsMarker(const std::vector<uint8_t>& bytes) {
    std::string marker;
    bytefields::append32(marker, payload::markerFirstHalf());
    bytefields::append32(marker, payload::markerSecondHalf());
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) !=
           bytes.end();
}

// Lets a write be returned as output.write(...) || fail(output, error), carrying the output's own
// message.
bool fail(const PackageOutput& output, std::string& error) {
    error = output.error();
    return false;
}

// Any other text is not an installed name, and resolveStubPath takes it as a path.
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
    // Either separator counts. With a module path of C:\tools\autopack.exe and "win64", the result
    // is C:\tools\autounpack-win64.exe.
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

bool writeStub(const std::string& path, const ResourceChoice& resources, PackageOutput& output,
               uint64_t& checksumAt, std::string& error) {
    // Set first, so every failure and every stub that is not a Windows program leaves 0.
    checksumAt = 0;
    std::vector<uint8_t> bytes;
    if (!readSmallFile(path, kMaxStubSize, bytes, error)) {
        error = "the stub: " + error;
        return false;
    }
    // Checked on the raw file before the image check, so it covers every kind of stub.
    if (holdsMarker(bytes)) {
        error = "the stub '" + path + "' already holds a payload";
        return false;
    }
    if (!PeImage::looksLikeImage(bytes)) {
        if (resources.changesStub()) {
            error = "the stub '" + path +
                    "' is not a Windows program: an icon, version information and an "
                    "execution level need one";
            return false;
        }
        // A stub that is not a program image is copied byte for byte.
        return output.write(bytes.data(), bytes.size()) || fail(output, error);
    }

    PeImage image;
    if (!image.load(std::move(bytes), error)) {
        error = "the stub '" + path + "': " + error;
        return false;
    }
    if (image.directorySize(PeImage::kCertificates) != 0) {
        error = "the stub '" + path + "' is signed: sign the finished program instead";
        return false;
    }
    if (image.trailingBytes() != 0) {
        error = "the stub '" + path + "' has data after its last section";
        return false;
    }
    // The marker is searched again after the change, because the new icon, version text or
    // manifest bytes come from outside the stub.
    if (resources.changesStub()) {
        if (!writeStubResources(image, resources, error)) return false;
        // The program finds its payload by the first marker in its file.
        if (holdsMarker(image.bytes())) {
            error = "the new resources hold the payload marker";
            return false;
        }
    }
    // Read from the image after any resource change, that is, from the same image that is written
    // out.
    checksumAt = image.checksumAt();
    return output.write(image.bytes().data(), image.bytes().size()) || fail(output, error);
}

bool readStubKind(const std::string& path, StubKind& kind, std::string& error) {
    std::vector<uint8_t> magic;
    uint64_t size = 0;
    if (!readFileStart(path, 4, magic, size, error)) {
        error = "the stub: " + error;
        return false;
    }
    const uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
    // A file shorter than four bytes, including an empty one, counts as Windows.
    kind = magic.size() == 4 && std::equal(magic.begin(), magic.end(), elf) ? StubKind::kLinux
                                                                            : StubKind::kWindows;
    return true;
}
