// qvtool sha1 [FILE], qvtool hmac-sha1 --key HEX [FILE], and the same for
// SHA-256
#include "Command.h"
#include "ToolArgs.h"
#include "ToolIo.h"
#include "crypto/HmacSha1.h"
#include "crypto/HmacSha256.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"

namespace {

int runSha1(int argc, char** argv) {
    if (argc > 1) return toolio::fail("usage: qvtool sha1 [FILE]");
    Sha1 sha1;
    sha1.reset();
    return toolio::printDigest(
        argc > 0 ? argv[0] : nullptr,
        [&](const uint8_t* p, size_t n) { sha1.update(p, static_cast<uint32_t>(n)); }, 20,
        [&](uint8_t* digest) { sha1.final(digest); });
}

int runHmacSha1(int argc, char** argv) {
    ToolArgs args;
    std::vector<uint8_t> key;
    if (!args.parse(argc, argv, {"key"}, {}) || !args.has("key") || args.positional().size() > 1)
        return toolio::fail("usage: qvtool hmac-sha1 --key HEX [FILE]");
    if (!toolio::parseHex(args.value("key"), key)) return toolio::fail("--key is not hexadecimal");
    HmacSha1Context ctx;
    hmacSha1Begin(ctx);
    hmacSha1Key(key.data(), static_cast<uint32_t>(key.size()), ctx);
    hmacSha1Data(nullptr, 0, ctx);
    return toolio::printDigest(
        args.at(0),
        [&](const uint8_t* p, size_t n) { hmacSha1Data(p, static_cast<uint32_t>(n), ctx); }, 20,
        [&](uint8_t* mac) { hmacSha1End(mac, 20, ctx); });
}

int runSha256(int argc, char** argv) {
    if (argc > 1) return toolio::fail("usage: qvtool sha256 [FILE]");
    Sha256 sha256;
    return toolio::printDigest(
        argc > 0 ? argv[0] : nullptr,
        [&](const uint8_t* p, size_t n) { sha256.update(p, static_cast<uint32_t>(n)); }, 32,
        [&](uint8_t* digest) { sha256.final(digest); });
}

int runHmacSha256(int argc, char** argv) {
    ToolArgs args;
    std::vector<uint8_t> key;
    if (!args.parse(argc, argv, {"key"}, {}) || !args.has("key") || args.positional().size() > 1)
        return toolio::fail("usage: qvtool hmac-sha256 --key HEX [FILE]");
    if (!toolio::parseHex(args.value("key"), key)) return toolio::fail("--key is not hexadecimal");
    HmacSha256Context ctx;
    hmacSha256Begin(ctx);
    hmacSha256Key(key.data(), static_cast<uint32_t>(key.size()), ctx);
    hmacSha256Data(nullptr, 0, ctx);
    return toolio::printDigest(
        args.at(0),
        [&](const uint8_t* p, size_t n) { hmacSha256Data(p, static_cast<uint32_t>(n), ctx); }, 32,
        [&](uint8_t* mac) { hmacSha256End(mac, 32, ctx); });
}

const CommandRegistration sha1Reg{
    {"sha1", "sha1 [FILE]           SHA-1 digest of a file or standard input", runSha1}};
const CommandRegistration hmacReg{
    {"hmac-sha1", "hmac-sha1 --key HEX [FILE]  HMAC-SHA1 of a file or standard input",
     runHmacSha1}};
const CommandRegistration sha256Reg{
    {"sha256", "sha256 [FILE]         SHA-256 digest of a file or standard input", runSha256}};
const CommandRegistration hmacSha256Reg{
    {"hmac-sha256", "hmac-sha256 --key HEX [FILE]  HMAC-SHA256 of a file or standard input",
     runHmacSha256}};

}  // namespace
