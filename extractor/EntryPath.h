#pragma once

class StringBuffer;
class XString;

// The path an entry is written to: the name with '/' turned into '\' and
// the Windows file-name rules applied, so that what is recorded for undo
// is what was created.
void entryTargetPath(const StringBuffer& name, XString& out);

// Entry names come from the payload, which is outside input: the target
// path must stay inside the extraction directory. target receives the
// path as entryTargetPath makes it; false (with a short reason) when the
// name, as stored or in the form the system calls get, is absolute (a
// leading separator, which covers UNC and \\?\ forms, or a drive letter)
// or has a component made only of dots and blanks, which Windows reads as
// "." or "..".
bool safeEntryTarget(const StringBuffer& name, XString& target, const char*& reason);
