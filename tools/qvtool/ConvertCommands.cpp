// qvtool convert --from CP --to CP [IN [OUT]]
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Command.h"
#include "ToolIo.h"
#include "base/DataBuffer.h"
#include "text/EncodingConvert.h"

namespace {

const char kUsage[] = "usage: qvtool convert --from CP --to CP [IN [OUT]]";

// A code-page number or a charset name; 0 when neither names a supported
// code page.
int parseCodePage(const char* text) {
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    int cp =
        (*text && *end == 0) ? static_cast<int>(number) : EncodingConvert::codePageFromName(text);
    return cp > 0 && cp <= 65535 && EncodingConvert::isCodePageSupported(cp) ? cp : 0;
}

int runConvert(int argc, char** argv) {
    const char* fromArg = nullptr;
    const char* toArg = nullptr;
    std::vector<const char*> files;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc)
            fromArg = argv[++i];
        else if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc)
            toArg = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (!fromArg || !toArg || files.size() > 2) return toolio::fail(kUsage);
    int from = parseCodePage(fromArg);
    if (!from) return toolio::fail("unknown code page", fromArg);
    int to = parseCodePage(toArg);
    if (!to) return toolio::fail("unknown code page", toArg);

    std::vector<uint8_t> input;
    if (!toolio::readAll(files.empty() ? nullptr : files[0], input)) return 1;
    DataBuffer output;
    EncodingConvert converter;
    bool complete = converter.convert(from, to, input.data(), static_cast<uint32_t>(input.size()),
                                      output, nullptr);
    if (!toolio::writeAll(files.size() > 1 ? files[1] : nullptr, output.getData(),
                          output.getSize()))
        return 1;
    return complete ? 0 : 2;
}

const CommandRegistration convertReg{{"convert",
                                      "convert --from CP --to CP [IN [OUT]]  charset conversion; "
                                      "exit 2 when characters were dropped",
                                      runConvert}};

}  // namespace
