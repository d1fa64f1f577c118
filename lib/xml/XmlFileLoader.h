#pragma once

class DataBuffer;
class LogBase;
class TreeNode;

// Converts the raw bytes of an XML file to UTF-8 in place: a UTF-16
// byte-order mark (either order) converts from UTF-16, a UTF-8 mark is
// removed, otherwise the encoding named in the XML declaration (when it is
// not UTF-8) converts the whole content. False only for an empty buffer.
bool prepareXmlBytes(DataBuffer& buffer, LogBase* log);

// Loads, converts and parses an XML file; the root or null. A declaration
// that names UTF-16 is changed to name UTF-8, as the text now is.
TreeNode* loadXmlFile(const char* path, LogBase* log);
