// qvtool crc32 [FILE], qvtool md5 [FILE]
#include "Command.h"
#include "ToolIo.h"
#include "crypto/Md5.h"
#include "crypto/ZipCRC.h"

namespace {

const char* inputArg(int argc, char** argv) { return argc > 0 ? argv[0] : nullptr; }

int runCrc32(int argc, char** argv) {
    if (argc > 1) return toolio::fail("usage: qvtool crc32 [FILE]");
    ZipCRC crc;
    crc.beginCrc();
    return toolio::printDigest(
        inputArg(argc, argv),
        [&](const uint8_t* p, size_t n) { crc.updateCrc(p, static_cast<uint32_t>(n)); }, 4,
        [&](uint8_t* digest) {
            uint32_t v = crc.getCrc();
            for (int i = 0; i < 4; ++i) digest[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        });
}

int runMd5(int argc, char** argv) {
    if (argc > 1) return toolio::fail("usage: qvtool md5 [FILE]");
    Md5 md5;
    return toolio::printDigest(
        inputArg(argc, argv),
        [&](const uint8_t* p, size_t n) { md5.update(p, static_cast<uint32_t>(n)); }, 16,
        [&](uint8_t* digest) { md5.final(digest); });
}

const CommandRegistration crc32Reg{
    {"crc32", "crc32 [FILE]          CRC-32 (zip) of a file or standard input", runCrc32}};
const CommandRegistration md5Reg{
    {"md5", "md5 [FILE]            MD5 digest of a file or standard input", runMd5}};

}  // namespace
