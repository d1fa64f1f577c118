#include "EntryPath.h"

#include "platform/FilePaths.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isSafeName(const StringBuffer& name, const char*& reason) {
    const char* s = name.getString();
    int n = name.getSize();
    if (n == 0) {
        reason = "the name is empty";
        return false;
    }
    if (isSeparator(s[0])) {
        reason = "the name is an absolute path";
        return false;
    }
    if (n >= 2 && s[1] == ':') {
        reason = "the name begins with a drive";
        return false;
    }
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && !isSeparator(s[i])) continue;
        // Component [start, i): Windows drops trailing dots and blanks, so
        // "..", ". ." and "..." all lead to the parent or the directory itself.
        bool onlyDotsAndBlanks = i > start;
        for (int k = start; k < i && onlyDotsAndBlanks; ++k)
            onlyDotsAndBlanks = s[k] == '.' || s[k] == ' ';
        if (onlyDotsAndBlanks) {
            reason = "the name has a \".\" or \"..\" component";
            return false;
        }
        start = i + 1;
    }
    return true;
}

}  // namespace

void entryTargetPath(const StringBuffer& name, XString& out) {
    StringBuffer p(name);
    p.replaceCharBytewise('/', '\\');
    out.setFromUtf8(p.getString());
    applyWindowsFileNameRules(out, true, nullptr);
}

bool safeEntryTarget(const StringBuffer& name, XString& target, const char*& reason) {
    entryTargetPath(name, target);
    // The file-name rules drop line breaks, and the conversion for the
    // system calls drops bytes that are not UTF-8: either could bring a
    // separator or a drive to the front, so the name as the system gets it
    // is checked as well. Directories are made from that name with the
    // white space at its ends trimmed (a tab before "\\?\" would lead to
    // the root), so that form is checked too.
    XString written;
    written.setFromWide(target.getWide());
    StringBuffer writtenName(written.getUtf8());
    StringBuffer trimmedName(writtenName);
    trimmedName.trim();
    return isSafeName(name, reason) && isSafeName(writtenName, reason) && isSafeName(trimmedName, reason);
}
