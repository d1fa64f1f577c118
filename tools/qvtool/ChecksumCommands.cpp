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
    bool ok = toolio::readChunks(inputArg(argc, argv), [&](const uint8_t* p, size_t n) {
        crc.updateCrc(p, static_cast<uint32_t>(n));
    });
    if (!ok) return 1;
    uint32_t v = crc.getCrc();
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    toolio::printHexLine(bytes, 4);
    return 0;
}

int runMd5(int argc, char** argv) {
    if (argc > 1) return toolio::fail("usage: qvtool md5 [FILE]");
    Md5 md5;
    bool ok = toolio::readChunks(inputArg(argc, argv), [&](const uint8_t* p, size_t n) {
        md5.update(p, static_cast<uint32_t>(n));
    });
    if (!ok) return 1;
    uint8_t digest[16];
    md5.final(digest);
    toolio::printHexLine(digest, 16);
    return 0;
}

const CommandRegistration crc32Reg{{"crc32", "crc32 [FILE]          CRC-32 (zip) of a file or standard input", runCrc32}};
const CommandRegistration md5Reg{{"md5", "md5 [FILE]            MD5 digest of a file or standard input", runMd5}};

}  // namespace
