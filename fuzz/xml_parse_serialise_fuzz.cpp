// Any bytes, parsed as XML text and written back: the forgiving parser and
// the serialiser must survive everything (unclosed markup, deep nesting,
// binary garbage) without crashing, leaking or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log/Logger.h"
#include "text/StringBuffer.h"
#include "xml/ParseEngine.h"
#include "xml/TreeNode.h"
#include "xml/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Logger log;
    ParseEngine engine;
    engine.appendText(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TreeNode* root = parseXml(engine, &log);
    if (!root) return 0;
    StringBuffer out;
    // The default encoding creates a declaration when there is none.
    root->setDefaultEncoding("utf-8");
    if (!root->writeXml(out, 0, 0, false)) std::abort();
    // A document always ends with its root's end tag or self-closing tag.
    if (!out.endsWith(">\r\n")) std::abort();
    // Writing from the first child exercises the non-root path.
    if (TreeNode* child = root->childAt(0)) {
        StringBuffer part;
        if (!child->writeXml(part, 0, 1, true)) std::abort();
    }
    StringBuffer text;
    log.logAsText(text);
    root->deleteDocument();
    return 0;
}
