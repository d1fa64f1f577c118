#pragma once
// The text rules of Windows paths, on UTF-8 byte strings. The path
// functions of the platform layer apply them to the library's text strings.

class LogBase;
class StringBuffer;

namespace qv {

// Makes an absolute path relative: drops a long-path prefix, then a
// \\server\share, a drive or leading backslashes. '/' becomes '\'.
void stripRoot(StringBuffer& path);

// Replaces the characters Windows refuses in file names by '_' (a drive
// colon and the '?' of a long-path prefix stay) and removes line breaks,
// logging what it replaced.
void applyFileNameCharacterRules(StringBuffer& path, LogBase* log);

// Whether a final path component begins, ignoring case, with a reserved
// device name followed by a dot (con.txt, LPT1.log, clock$.x).
bool beginsWithReservedDeviceName(const char* component);

// Offset of the final component of path: after its last '\' or '/'.
int finalComponentOffset(const StringBuffer& path);

}  // namespace qv
