// qvtool xml [FILE], qvtool xml --get TAG [FILE], qvtool xml --check [FILE]
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "ToolIo.h"
#include "base/DataBuffer.h"
#include "text/StringBuffer.h"
#include "xml/ClsXml.h"
#include "xml/WellFormed.h"
#include "xml/XmlFileLoader.h"

namespace {

const char kUsage[] = "usage: qvtool xml [--get TAG | --check] [FILE]";

// Standard input is taken as UTF-8 text. A FILE is loaded with the
// library's charset detection: a name the facade takes as a file name
// (ending in ".xml") by the facade itself, any other after reading its bytes.
bool load(ClsXml& xml, const char* path) {
    bool fromFile = path && std::strcmp(path, "-") != 0;
    StringBuffer name(fromFile ? path : "");
    name.toLowerCase();
    bool loaded;
    if (fromFile && name.endsWith(".xml") && !name.containsChar('<') && name.getSize() < 100) {
        loaded = xml.LoadXml(path);
    } else {
        DataBuffer bytes;
        bool ok = toolio::readChunks(
            path, [&](const uint8_t* p, size_t n) { bytes.append(p, static_cast<uint32_t>(n)); });
        if (!ok) return false;
        if (fromFile) prepareXmlBytes(bytes, nullptr);
        StringBuffer text;
        text.appendN(bytes.getData(), static_cast<int>(bytes.getSize()));
        loaded = xml.LoadXml(text.getString());
    }
    if (loaded) return true;
    StringBuffer log;
    xml.GetLogText(log);
    std::fprintf(stderr, "qvtool: no XML element in %s\n%s", fromFile ? path : "standard input",
                 log.getString());
    return false;
}

// The document's bytes as they are, judged by the strict check; the
// problem and its line on standard error.
int checkDocument(const char* path) {
    DataBuffer bytes;
    if (!toolio::readChunks(
            path, [&](const uint8_t* p, size_t n) { bytes.append(p, static_cast<uint32_t>(n)); }))
        return 1;
    qv::XmlProblem problem;
    if (qv::checkWellFormedXml(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize(),
                               &problem)) {
        std::printf("well-formed\n");
        return 0;
    }
    std::fprintf(stderr, "qvtool: not well-formed: line %u: %s\n", problem.line, problem.what);
    return 1;
}

int runXml(int argc, char** argv) {
    if (argc >= 1 && std::strcmp(argv[0], "--check") == 0) {
        if (argc > 2) return toolio::fail(kUsage);
        return checkDocument(argc > 1 ? argv[1] : nullptr);
    }
    const char* tag = nullptr;
    if (argc >= 1 && std::strcmp(argv[0], "--get") == 0) {
        if (argc < 2) return toolio::fail(kUsage);
        tag = argv[1];
        argc -= 2;
        argv += 2;
    }
    if (argc > 1) return toolio::fail(kUsage);
    ClsXml xml;
    if (!load(xml, argc > 0 ? argv[0] : nullptr)) return 1;
    if (tag) {
        const char* text = xml.GetChildText(tag);
        if (!text) return toolio::fail("no child element", tag);
        std::printf("%s\n", text);
        return 0;
    }
    StringBuffer out;
    xml.GetXml(out);
    return toolio::writeAll(nullptr, out.getString(), static_cast<size_t>(out.getSize())) ? 0 : 1;
}

const CommandRegistration xmlReg{
    {"xml",
     "xml [--get TAG | --check] [FILE]  parse and write back an XML document, print one child's "
     "text, or check that it is well-formed",
     runXml}};

}  // namespace
