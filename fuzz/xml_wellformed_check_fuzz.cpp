// Any bytes judged by the strict well-formedness check: it must never read
// outside the text or recurse itself to death on deep nesting, and what it
// accepts must be a document the forgiving parser reads to a root element
// (a settings file it lets through is one the programs can load).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log/Logger.h"
#include "xml/ParseEngine.h"
#include "xml/TreeNode.h"
#include "xml/WellFormed.h"
#include "xml/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    qv::XmlProblem problem;
    if (!qv::checkWellFormedXml(text, size, &problem)) {
        if (problem.line == 0 || problem.what == nullptr || *problem.what == 0) std::abort();
        return 0;
    }
    Logger log;
    ParseEngine engine;
    engine.appendText(text, static_cast<int>(size));
    TreeNode* root = parseXml(engine, &log);
    if (!root) std::abort();
    root->deleteDocument();
    return 0;
}
