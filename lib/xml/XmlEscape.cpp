#include "xml/XmlEscape.h"

namespace {

// 1 for the bytes that are written as entities.
struct SpecialTable {
    bool special[256] = {};
    SpecialTable() {
        special[static_cast<unsigned char>('"')] = true;
        special[static_cast<unsigned char>('&')] = true;
        special[static_cast<unsigned char>('\'')] = true;
        special[static_cast<unsigned char>('<')] = true;
        special[static_cast<unsigned char>('>')] = true;
    }
};
const SpecialTable kSpecial;

bool isCharReference(const char* p, const char* end) {
    return end - p >= 3 && p[1] == '#' && ((p[2] >= '0' && p[2] <= '9') || p[2] == 'x');
}

}  // namespace

bool xmlEscapeAppend(StringBuffer& out, const char* text, int n, bool attributeValue) {
    const char* p = text;
    const char* end = text + n;
    const char* run = p;
    for (; p < end; ++p) {
        if (!kSpecial.special[static_cast<unsigned char>(*p)]) continue;
        const char* entity;
        switch (*p) {
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        default:
            if (attributeValue && isCharReference(p, end)) continue;
            entity = "&amp;";
            break;
        }
        if (!out.appendN(run, static_cast<int>(p - run)) || !out.append(entity)) return false;
        run = p + 1;
    }
    return out.appendN(run, static_cast<int>(end - run));
}

void xmlDecodeEntities(StringBuffer& text) {
    if (!text.containsChar('&')) return;
    text.replaceAll("&lt;", "<");
    text.replaceAll("&gt;", ">");
    text.replaceAll("&quot;", "\"");
    text.replaceAll("&apos;", "'");
    text.replaceAll("&amp;", "&");
}
