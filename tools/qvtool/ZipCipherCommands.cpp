// qvtool winzip-aes and zipcrypto: zip entry data as the two zip
// encryption formats lay it out.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Command.h"
#include "ToolArgs.h"
#include "ToolIo.h"
#include "base/DataBuffer.h"
#include "crypto/WinZipAes.h"
#include "crypto/ZipCrypto.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

namespace {

// Returns 1 for "encrypt", 0 for "decrypt" and -1 for anything else, including a null word.
int direction(const char* word) {
    if (word && std::strcmp(word, "encrypt") == 0) return 1;
    if (word && std::strcmp(word, "decrypt") == 0) return 0;
    return -1;
}

// Positional 0 is the direction, 1 is the input and 2 is the output, and IN and OUT are handed to
// toolio, where "-" means the standard streams.
int runWinZipAes(int argc, char** argv) {
    const char* usage =
        "usage: qvtool winzip-aes encrypt|decrypt --password PW --strength 1|2|3 [IN [OUT]]";
    ToolArgs args;
    if (!args.parse(argc, argv, {"password", "strength"}, {}) || !args.has("password") ||
        !args.has("strength") || args.positional().size() < 1 || args.positional().size() > 3)
        return toolio::fail(usage);
    int encrypt = direction(args.at(0));
    // atoi gives 0 for non-numeric text, so a value such as "x" is rejected by the range check
    // below.
    int strength = std::atoi(args.value("strength"));
    if (encrypt < 0 || strength < 1 || strength > 3) return toolio::fail(usage);
    std::vector<uint8_t> input;
    if (!toolio::readAll(args.at(1), input)) return 1;
    StringBuffer password(args.value("password"));
    WinZipAes wz;
    DataBuffer out;
    LogBase log;
    if (encrypt) {
        if (!wz.encryptMemory(input.data(), static_cast<uint32_t>(input.size()), password, strength,
                              out, &log, false))
            return toolio::fail("encryption failed (is the password longer than 128 bytes?)");
    } else {
        // The two flags tell the failures apart: the password check is tested first, then the
        // authentication code, and any other failure is taken as input too short for the strength.
        bool badPassword = false, badAuthentication = false;
        if (!wz.decryptMemory(input.data(), static_cast<uint32_t>(input.size()), password, strength,
                              out, &log, false, badPassword, badAuthentication)) {
            if (badPassword) return toolio::fail("wrong password");
            if (badAuthentication)
                return toolio::fail("authentication code mismatch: the entry data is damaged");
            return toolio::fail("not a WinZip AES entry of this strength (too short)");
        }
    }
    // Output is written only after success, so a failed run does not create or truncate OUT.
    return toolio::writeAll(args.at(2), out.getData(), out.getSize()) ? 0 : 1;
}

int runZipCrypto(int argc, char** argv) {
    const char* usage =
        "usage: qvtool zipcrypto encrypt|decrypt --password PW (--crc HEX | --dos-time HEX) [IN "
        "[OUT]]";
    ToolArgs args;
    // args.has("crc") == args.has("dos-time") rejects both giving both options and giving neither,
    // so exactly one of them is required.
    if (!args.parse(argc, argv, {"password", "crc", "dos-time"}, {}) || !args.has("password") ||
        args.has("crc") == args.has("dos-time") || args.positional().size() < 1 ||
        args.positional().size() > 3)
        return toolio::fail(usage);
    int encrypt = direction(args.at(0));
    if (encrypt < 0) return toolio::fail(usage);
    const bool byTime = args.has("dos-time");
    char* end = nullptr;
    const char* text = byTime ? args.value("dos-time") : args.value("crc");
    uint32_t value = static_cast<uint32_t>(std::strtoul(text, &end, 16));
    // Empty text and trailing non-hex characters are rejected; for "12zz", end stops at the first
    // 'z'.
    if (!*text || *end)
        return toolio::fail(byTime ? "--dos-time is not hexadecimal" : "--crc is not hexadecimal");
    std::vector<uint8_t> data;
    if (!toolio::readAll(args.at(1), data)) return 1;

    ZipCrypto cipher;
    cipher.setPassword(args.value("password"));
    LogBase log;
    if (encrypt) {
        // The header's last byte is the CRC's top byte; with a data
        // descriptor it is bits 8 to 15 of the time, so those stand in.
        uint32_t crc = byTime ? (value & 0xFF00u) << 16 | (value & 0xFFu) << 16 : value;
        // Seeds the C random generator from the wall clock and processor time before the header is
        // made.
        std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(std::clock()));
        uint8_t header[12];
        cipher.makeHeader(crc, header, &log);
        // The 12-byte header is put in front of the data, and encryptBytes then covers only the
        // original data after it.
        data.insert(data.begin(), header, header + 12);
        cipher.encryptBytes(data.data() + 12, static_cast<uint32_t>(data.size() - 12));
        return toolio::writeAll(args.at(2), data.data(), data.size()) ? 0 : 1;
    }
    // Decryption needs at least the full header before checkHeader can read it.
    if (data.size() < 12)
        return toolio::fail("input is shorter than the 12-byte encryption header");
    cipher.initKeys();
    if (!cipher.checkHeader(data.data(), byTime ? value : 0, byTime ? 0 : value, byTime, &log))
        return toolio::fail("wrong password (the header's check byte does not match)");
    cipher.decryptBytes(data.data() + 12, static_cast<uint32_t>(data.size() - 12));
    // Only the decrypted data after the header is written.
    return toolio::writeAll(args.at(2), data.data() + 12, data.size() - 12) ? 0 : 1;
}

// These static objects register the subcommands with main's registry before main runs.
const CommandRegistration winZipAesReg{
    {"winzip-aes", "winzip-aes encrypt|decrypt --password PW --strength 1|2|3 [IN [OUT]]",
     runWinZipAes}};
const CommandRegistration zipCryptoReg{
    {"zipcrypto", "zipcrypto encrypt|decrypt --password PW (--crc HEX | --dos-time HEX) [IN [OUT]]",
     runZipCrypto}};

}  // namespace
