#include "platform/PathRules.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "log/LogBase.h"
#include "text/StringBuffer.h"

namespace qv {
namespace {

bool beginsWithIgnoreCase(const char* s, const char* prefix, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Position of byte offset in characters (UTF-8 sequences count once).
int characterPosition(const char* s, int offset) {
    int n = 0;
    for (int i = 0; i < offset; ++i)
        if (!isContinuationByte(s[i])) ++n;
    return n;
}

// Replaces every c at or after byte offset from, except at byte offset
// keep (-1: none); returns how many were replaced.
int replaceFrom(StringBuffer& path, char c, int from, int keep) {
    int replaced = 0;
    char* s = const_cast<char*>(path.getString());
    for (int i = from; i < path.getSize(); ++i) {
        if (s[i] == c && i != keep) {
            s[i] = '_';
            ++replaced;
        }
    }
    return replaced;
}

void logReplacement(LogBase* log, const char* text, const StringBuffer& before) {
    if (!log) return;
    log->logError(text);
    log->logData("filename", before.getString());
}

void applyColonRule(StringBuffer& path, LogBase* log) {
    const char* s = path.getString();
    const char* colon = std::strchr(s, ':');
    if (!colon) return;
    int offset = static_cast<int>(colon - s);
    int position = characterPosition(s, offset);
    if (position == 0) return;
    StringBuffer before(path);
    const char* text;
    if (position >= 8) {
        replaceFrom(path, ':', 0, -1);
        text = "The : character is not allowed in Windows filenames.";
    } else {
        // A drive colon, also behind the long-path prefix: it stays.
        if (replaceFrom(path, ':', offset + 1, -1) == 0) return;
        text = "The : character is not allowed in Windows filenames..";
    }
    if (!log) return;
    log->logError(text);
    log->logData("filename", before.getString());
    log->logData("modifiedFilename", path.getString());
}

}  // namespace

void stripRoot(StringBuffer& path) {
    path.replaceCharBytewise('/', '\\');
    if (path.beginsWith("\\\\?\\UNC\\")) {
        path.removeRange(2, 6);
    } else if (path.beginsWith("\\\\?\\")) {
        path.removeRange(0, 4);
    }
    const char* s = path.getString();
    int start;
    if (path.beginsWith("\\\\")) {
        const char* server = std::strchr(s + 2, '\\');
        const char* share = server ? std::strchr(server + 1, '\\') : nullptr;
        if (!share) {
            path.clear();
            return;
        }
        start = static_cast<int>(share - s) + 1;
    } else if (path.getSize() >= 2 && s[1] == ':') {
        start = 2;
    } else {
        start = 0;
    }
    while (s[start] == '\\') ++start;
    path.removeRange(0, start);
}

void applyFileNameCharacterRules(StringBuffer& path, LogBase* log) {
    applyColonRule(path, log);

    struct Rule {
        char c;
        const char* text;
    };
    static const Rule kRules[] = {
        {'|', "The | character is not allowed in Windows filenames."},
        {'?', "The ? character is not allowed in Windows filenames."},
        {'*', "The asterisk character is not allowed in Windows filenames."},
        {'<', "The open-angle-bracket character is not allowed in Windows filenames."},
        {'>', "The close-angle-bracket character is not allowed in Windows filenames."},
        {'"', "The double-quote character is not allowed in Windows filenames."},
    };
    for (const Rule& rule : kRules) {
        if (!path.containsChar(rule.c)) continue;
        int keep = -1;
        if (rule.c == '?') {
            // The long-path prefix keeps its question mark.
            const char* prefix = std::strstr(path.getString(), "\\\\?");
            if (prefix) keep = static_cast<int>(prefix - path.getString()) + 2;
        }
        StringBuffer before(path);
        if (replaceFrom(path, rule.c, 0, keep) > 0) logReplacement(log, rule.text, before);
    }
    path.removeChar('\r');
    path.removeChar('\n');
}

bool beginsWithReservedDeviceName(const char* component) {
    static const char* const kNames[] = {"aux.", "con.", "nul.", "prn.", "clock$."};
    for (const char* name : kNames)
        if (beginsWithIgnoreCase(component, name, std::strlen(name))) return true;
    for (const char* stem : {"com", "lpt"}) {
        if (beginsWithIgnoreCase(component, stem, 3) &&
            std::isdigit(static_cast<unsigned char>(component[3])) && component[4] == '.')
            return true;
    }
    return false;
}

int finalComponentOffset(const StringBuffer& path) {
    const char* s = path.getString();
    const char* back = std::strrchr(s, '\\');
    const char* slash = std::strrchr(s, '/');
    const char* last = back > slash ? back : slash;
    return last ? static_cast<int>(last - s) + 1 : 0;
}

}  // namespace qv
