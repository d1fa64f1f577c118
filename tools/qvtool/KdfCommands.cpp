// qvtool pbkdf2: a key derived from a password, in hexadecimal.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Command.h"
#include "ToolArgs.h"
#include "ToolIo.h"
#include "crypto/Pbkdf2.h"

namespace {

// Outputs beyond this are typing mistakes rather than keys.
constexpr unsigned long kMaxLength = 1u << 20;

// A decimal count from 1 to max, or 0 when the text is anything else.
unsigned long parseCount(const char* text, unsigned long max) {
    if (*text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && v <= max ? v : 0;
}

int runPbkdf2(int argc, char** argv) {
    const char* usage =
        "usage: qvtool pbkdf2 --hash sha1|sha256 --password PW --salt HEX --iterations N --length "
        "N";
    ToolArgs args;
    if (!args.parse(argc, argv, {"hash", "password", "salt", "iterations", "length"}, {}) ||
        !args.has("hash") || !args.has("password") || !args.has("salt") ||
        !args.has("iterations") || !args.has("length") || !args.positional().empty())
        return toolio::fail(usage);
    const bool sha1 = std::strcmp(args.value("hash"), "sha1") == 0;
    if (!sha1 && std::strcmp(args.value("hash"), "sha256") != 0) return toolio::fail(usage);
    std::vector<uint8_t> salt;
    if (!toolio::parseHex(args.value("salt"), salt))
        return toolio::fail("--salt is not hexadecimal");
    const unsigned long iterations = parseCount(args.value("iterations"), 0xFFFFFFFFul);
    if (!iterations)
        return toolio::fail("--iterations must be a whole number from 1 to 4294967295");
    const unsigned long length = parseCount(args.value("length"), kMaxLength);
    if (!length) return toolio::fail("--length must be a whole number from 1 to 1048576");

    const char* password = args.value("password");
    std::vector<uint8_t> key(length);
    (sha1 ? pbkdf2HmacSha1 : pbkdf2HmacSha256)(
        reinterpret_cast<const uint8_t*>(password), static_cast<uint32_t>(std::strlen(password)),
        salt.data(), static_cast<uint32_t>(salt.size()), static_cast<uint32_t>(iterations),
        key.data(), static_cast<uint32_t>(length));
    toolio::printHexLine(key.data(), key.size());
    return 0;
}

const CommandRegistration pbkdf2Reg{{"pbkdf2",
                                     "pbkdf2 --hash sha1|sha256 --password PW --salt HEX "
                                     "--iterations N --length N  PBKDF2 key, hexadecimal",
                                     runPbkdf2}};

}  // namespace
