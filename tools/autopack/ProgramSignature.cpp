/*
 * Reads only the first 64 KiB of a file and reports whether it is a Windows program and how large
 * its certificate table is. The headers are checked by PeImage::loadHeaders, so the rest of a
 * large file is never read. A file that is not a program succeeds with windowsProgram left false.
 */
#include "ProgramSignature.h"

#include <vector>

#include "PeImage.h"
#include "SmallFile.h"

namespace {
constexpr size_t kHeaderRead = 64 * 1024;  // more than any header the checks accept
}

bool readProgramSignature(const std::string& path, ProgramSignature& signature,
                          std::string& error) {
    signature = ProgramSignature();
    std::vector<uint8_t> beginning;
    uint64_t fileSize = 0;
    if (!readFileStart(path, kHeaderRead, beginning, fileSize, error)) return false;
    // A file that is not a program image is not an error; the signature keeps its defaults.
    if (!PeImage::looksLikeImage(beginning)) return true;
    PeImage image;
    if (!image.loadHeaders(std::move(beginning), fileSize, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    signature.windowsProgram = true;
    // The table's directory entry holds a file offset, not an address.
    const uint64_t at = image.directoryRva(PeImage::kCertificates);
    const uint64_t size = image.directorySize(PeImage::kCertificates);
    if (size == 0) return true;
    // The table must start no earlier than the end of the last section's data and must end inside
    // the file. For example, in a 1000-byte file with 200 trailing bytes, at must be at least 800
    // and at + size at most 1000.
    if (at < fileSize - image.trailingBytes() || at + size > fileSize) {
        error = "'" + path + "': the certificate table lies outside the file";
        return false;
    }
    signature.tableSize = static_cast<uint32_t>(size);
    return true;
}
