#include "xml/XmlFileLoader.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "platform/DataBufferLoad.h"
#include "text/EncodingConvert.h"
#include "xml/ParseEngine.h"
#include "xml/TreeNode.h"
#include "xml/XmlParser.h"

namespace {

constexpr int kUtf16Le = 1200;
constexpr int kUtf16Be = 1201;
constexpr int kUtf8 = 65001;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Position of s (ASCII, any letter case) in bytes[0..n), or -1.
long findIgnoreCase(const char* bytes, size_t n, const char* s) {
    size_t m = std::strlen(s);
    for (size_t i = 0; i + m <= n; ++i) {
        size_t k = 0;
        while (k < m && asciiLower(bytes[i + k]) == s[k]) ++k;
        if (k == m) return static_cast<long>(i);
    }
    return -1;
}

// The encoding named in the declaration: the text between "<?xml" and the
// next '>', without spaces and in lower case, searched for encoding="..."
// and then encoding='...'. Empty when there is none.
void declaredEncoding(const DataBuffer& buffer, StringBuffer& name) {
    const char* bytes = reinterpret_cast<const char*>(buffer.getData());
    size_t n = buffer.getSize();
    long open = findIgnoreCase(bytes, n, "<?xml");
    if (open < 0) return;
    const void* close = std::memchr(bytes + open, '>', n - static_cast<size_t>(open));
    if (!close) return;
    StringBuffer declaration;
    declaration.appendN(bytes + open + 5,
                        static_cast<int>(static_cast<const char*>(close) - bytes - open - 5));
    declaration.removeChar(' ');
    declaration.toLowerCase();
    static const char* const kKeys[] = {"encoding=\"", "encoding='"};
    for (const char* key : kKeys) {
        const char* hit = std::strstr(declaration.getString(), key);
        if (!hit) continue;
        const char* value = hit + std::strlen(key);
        const char* end = std::strchr(value, key[std::strlen(key) - 1]);
        if (end) name.appendN(value, static_cast<int>(end - value));
        return;
    }
}

// Converts the whole content to UTF-8; whatever the conversion produced
// replaces it, also when characters were lost (the converter logs that).
// A charset the converter does not serve at all produces nothing: the
// bytes are then kept, rather than losing the whole document.
void replaceWithConversion(DataBuffer& buffer, int fromCodePage, const char* charset,
                           LogBase* log) {
    DataBuffer converted;
    EncodingConvert convert;
    if (charset)
        convert.convertFromCharset(charset, kUtf8, buffer.getData(), buffer.getSize(), converted,
                                   log);
    else
        convert.convert(fromCodePage, kUtf8, buffer.getData(), buffer.getSize(), converted, log);
    if (converted.getSize() > 0 || !charset) buffer.takeFrom(converted);
}

}  // namespace

bool prepareXmlBytes(DataBuffer& buffer, LogBase* log) {
    uint32_t n = buffer.getSize();
    if (n == 0) return false;
    const uint8_t* b = buffer.getData();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        replaceWithConversion(buffer, kUtf16Le, nullptr, log);
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        replaceWithConversion(buffer, kUtf16Be, nullptr, log);
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        buffer.removeFromStart(3);
    } else {
        StringBuffer charset;
        declaredEncoding(buffer, charset);
        if (charset.getSize() > 0 && !charset.equalsIgnoreCase("utf-8"))
            replaceWithConversion(buffer, 0, charset.getString(), log);
    }
    return true;
}

TreeNode* loadXmlFile(const char* path, LogBase* log) {
    DataBuffer buffer;
    if (!loadFile(path, buffer, log)) return nullptr;
    if (!prepareXmlBytes(buffer, log)) return nullptr;
    ParseEngine engine(buffer);
    TreeNode* root = parseXml(engine, log);
    StringBuffer encoding;
    if (root && root->getDeclaredEncoding(encoding) &&
        (encoding.equalsIgnoreCase("utf-16") || encoding.equalsIgnoreCase("ucs-2") ||
         encoding.equalsIgnoreCase("unicode")))
        root->setDeclaredEncoding("utf-8");
    return root;
}
