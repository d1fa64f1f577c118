// qvtool base64 encode|decode, qvtool qp encode, qvtool hex encode; each
// [IN [OUT]], the coded text written without a line break of its own.
#include <cstring>
#include <vector>

#include "Command.h"
#include "ToolIo.h"
#include "base/Memory.h"
#include "text/ContentCoding.h"
#include "text/StringBuffer.h"

namespace {

enum class Coding { Base64, QuotedPrintable, Hex };

// argv: the operation, then [IN [OUT]].
int runCoding(Coding coding, bool decodeAllowed, const char* usage, int argc, char** argv) {
    if (argc < 1 || argc > 3) return toolio::fail(usage);
    bool decode = std::strcmp(argv[0], "decode") == 0;
    if (!(std::strcmp(argv[0], "encode") == 0 || (decode && decodeAllowed)))
        return toolio::fail(usage);
    const char* in = argc > 1 ? argv[1] : nullptr;
    const char* out = argc > 2 ? argv[2] : nullptr;
    std::vector<uint8_t> input;
    if (!toolio::readAll(in, input)) return 1;
    if (decode) {
        uint32_t n = 0;
        uint8_t* bytes = decodeBase64(reinterpret_cast<const char*>(input.data()),
                                      static_cast<uint32_t>(input.size()), n);
        bool ok = toolio::writeAll(out, bytes, n);
        qv::freeBytes(bytes);
        return ok ? 0 : 1;
    }
    StringBuffer text;
    const uint32_t n = static_cast<uint32_t>(input.size());
    ContentCoding codings;
    if (coding == Coding::Base64)
        encodeBase64(input.data(), n, text);
    else if (coding == Coding::QuotedPrintable)
        codings.encodeQuotedPrintable(input.data(), n, text);
    else
        codings.encodeHex(input.data(), n, text);
    return toolio::writeAll(out, text.getString(), static_cast<size_t>(text.getSize())) ? 0 : 1;
}

int runBase64(int argc, char** argv) {
    return runCoding(Coding::Base64, true, "usage: qvtool base64 encode|decode [IN [OUT]]", argc,
                     argv);
}
int runQp(int argc, char** argv) {
    return runCoding(Coding::QuotedPrintable, false, "usage: qvtool qp encode [IN [OUT]]", argc,
                     argv);
}
int runHex(int argc, char** argv) {
    return runCoding(Coding::Hex, false, "usage: qvtool hex encode [IN [OUT]]", argc, argv);
}

const CommandRegistration base64Reg{
    {"base64", "base64 encode|decode [IN [OUT]]  Base64, standard alphabet, no line breaks",
     runBase64}};
const CommandRegistration qpReg{{"qp", "qp encode [IN [OUT]]  quoted-printable", runQp}};
const CommandRegistration hexReg{{"hex", "hex encode [IN [OUT]]  upper-case hexadecimal", runHex}};

}  // namespace
