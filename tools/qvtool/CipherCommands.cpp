// qvtool aes-cbc, payload-key and pbe: block ciphers over whole files.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Command.h"
#include "ToolArgs.h"
#include "ToolIo.h"
#include "base/DataBuffer.h"
#include "crypto/Aes.h"
#include "crypto/PasswordEncryption.h"
#include "crypto/PayloadCipher.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

namespace {

// "encrypt" -> 1, "decrypt" -> 0, anything else -> -1.
int direction(const char* word) {
    if (word && std::strcmp(word, "encrypt") == 0) return 1;
    if (word && std::strcmp(word, "decrypt") == 0) return 0;
    return -1;
}

bool writeBuffer(const char* path, const DataBuffer& b) {
    return toolio::writeAll(path, b.getData(), b.getSize());
}

int runAesCbc(int argc, char** argv) {
    const char* usage =
        "usage: qvtool aes-cbc encrypt|decrypt --key HEX [--iv HEX] [--no-padding] [IN [OUT]]";
    ToolArgs args;
    if (!args.parse(argc, argv, {"key", "iv"}, {"no-padding"}) || !args.has("key") ||
        args.positional().size() < 1 || args.positional().size() > 3)
        return toolio::fail(usage);
    int encrypt = direction(args.at(0));
    if (encrypt < 0) return toolio::fail(usage);
    std::vector<uint8_t> key, iv;
    if (!toolio::parseHex(args.value("key"), key) ||
        (key.size() != 16 && key.size() != 24 && key.size() != 32))
        return toolio::fail("--key must be 16, 24 or 32 bytes in hexadecimal");
    if (args.has("iv") && (!toolio::parseHex(args.value("iv"), iv) || iv.size() != 16))
        return toolio::fail("--iv must be 16 bytes in hexadecimal");
    iv.resize(16, 0);
    std::vector<uint8_t> input;
    if (!toolio::readAll(args.at(1), input)) return 1;
    const bool padding = !args.has("no-padding");
    if (!padding && input.size() % 16)
        return toolio::fail("input is not a whole number of 16-byte blocks");

    Aes aes;
    aes.setKeyLength(static_cast<int>(key.size() * 8));
    aes.setModeCbc();
    aes.setKeyFromBytes(key.data(), static_cast<uint32_t>(key.size()));
    DataBuffer ivBuffer, in;
    ivBuffer.append(iv.data(), 16);
    aes.setIv(ivBuffer);
    in.append(input.data(), static_cast<uint32_t>(input.size()));
    LogBase log;
    std::unique_ptr<DataBuffer> out;
    if (encrypt) {
        // PKCS#7 as openssl enc applies it: empty input gives a whole block.
        if (padding && !in.appendPadding(0, 16)) return toolio::fail("out of memory");
        out.reset(aes.encryptRaw(in, &log));
    } else {
        if (padding) {
            out.reset(aes.decryptUnpad(in, &log));
        } else {
            out.reset(aes.decryptChained(in, iv.data(), &log));
        }
    }
    if (!out) return toolio::fail("AES failed");
    return writeBuffer(args.at(2), *out) ? 0 : 1;
}

int runPayloadKey(int argc, char** argv) {
    const char* usage = "usage: qvtool payload-key --bits 128|192|256 --password PW";
    ToolArgs args;
    if (!args.parse(argc, argv, {"bits", "password"}, {}) || !args.has("bits") ||
        !args.has("password") || !args.positional().empty())
        return toolio::fail(usage);
    int bits = std::atoi(args.value("bits"));
    if (bits != 128 && bits != 192 && bits != 256) return toolio::fail(usage);
    DataBuffer key;
    if (!payloadKey(StringBuffer(args.value("password")), bits, key))
        return toolio::fail("out of memory");
    toolio::printHexLine(key.getData(), key.getSize());
    return 0;
}

int runPbe(int argc, char** argv) {
    const char* usage =
        "usage: qvtool pbe encrypt|decrypt --alg aes|twofish|blowfish --bits N --password PW [IN "
        "[OUT]]";
    ToolArgs args;
    if (!args.parse(argc, argv, {"alg", "bits", "password"}, {}) || !args.has("alg") ||
        !args.has("bits") || !args.has("password") || args.positional().size() < 1 ||
        args.positional().size() > 3)
        return toolio::fail(usage);
    int encrypt = direction(args.at(0));
    const char* alg = args.value("alg");
    int code = std::strcmp(alg, "aes") == 0        ? kPbeAes
               : std::strcmp(alg, "twofish") == 0  ? kPbeTwofish
               : std::strcmp(alg, "blowfish") == 0 ? kPbeBlowfish
                                                   : -1;
    if (encrypt < 0 || code < 0) return toolio::fail(usage);
    std::vector<uint8_t> input;
    if (!toolio::readAll(args.at(1), input)) return 1;
    StringBuffer password(args.value("password"));
    DataBuffer out;
    LogBase log;
    bool ok = encrypt
                  ? pbeEncryptBuffer(code, std::atoi(args.value("bits")), &password, input.data(),
                                     static_cast<uint32_t>(input.size()), out, &log)
                  : pbeDecryptBuffer(code, std::atoi(args.value("bits")), &password, input.data(),
                                     static_cast<uint32_t>(input.size()), out, &log);
    if (!ok) return toolio::fail(encrypt ? "encryption failed" : "decryption failed");
    return writeBuffer(args.at(2), out) ? 0 : 1;
}

const CommandRegistration aesReg{
    {"aes-cbc",
     "aes-cbc encrypt|decrypt --key HEX [--iv HEX] [--no-padding] [IN [OUT]]  AES-CBC, PKCS#7",
     runAesCbc}};
const CommandRegistration payloadKeyReg{
    {"payload-key", "payload-key --bits 128|192|256 --password PW  the self-extractor payload key",
     runPayloadKey}};
const CommandRegistration pbeReg{
    {"pbe", "pbe encrypt|decrypt --alg aes|twofish|blowfish --bits N --password PW [IN [OUT]]",
     runPbe}};

}  // namespace
