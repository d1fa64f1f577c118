#pragma once

class StringBuffer;
class XString;

// Entry names come from the payload, which is outside input: a name must
// stay inside the extraction directory. A name is refused when it is
// absolute (a leading separator, which covers UNC and \\?\ forms, or a
// drive letter), or has a component made only of dots and blanks, which
// Windows would read as "." or "..". reason receives a short text.
bool isSafeEntryName(const StringBuffer& name, const char*& reason);

// The path the entry is written to: the name with '/' turned into '\' and
// the Windows file-name rules applied, so that what is recorded for undo
// is what was created.
void entryTargetPath(const StringBuffer& name, XString& out);
