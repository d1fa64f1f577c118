#pragma once
#include <cstdint>

class ExtPtrArray;
class LogBase;
class StringBuffer;
class XString;

// Attributes, existence, directories, deletion and temporary names on the
// file system. '/' and '\' are accepted alike.

// attributes = all ones and errorCode = the system error on failure.
bool getFileAttributes(const XString& path, uint32_t& attributes, uint32_t& errorCode,
                       LogBase* log);
bool setFileAttributes(const XString& path, uint32_t attributes);
// False only when the system says the path or its drive is not there; any
// other failure (access denied, ...) counts as existing.
bool fileExists(const XString& path, LogBase* log);
// One level.
bool createDirectory(const XString& path, LogBase* log);
bool removeDirectory(const XString& path, LogBase* log);
// True also when there was no such file.
bool deleteFile(const XString& path, LogBase* log);
bool deleteFileUtf8(const char* path, LogBase* log);
bool deleteFileAnsi(const char* path, LogBase* log);

// Creates path unless it exists; created tells whether it did.
bool ensureOneDirectory(const XString& path, bool& created, LogBase* log);
// Creates path level by level. Each directory created is appended to
// createdList (when given) as a heap StringBuffer holding its path.
bool ensureDirectory(const XString& path, ExtPtrArray* createdList, LogBase* log);
// Ensures the directory part of filePath; scratch receives it.
bool ensureParentDirectory(XString* filePath, StringBuffer& scratch, LogBase* log);

// A name that does not exist yet: stem_XXXX.ext with four random
// characters from A-Z and 0-9, in the temporary directory or in dir.
bool makeTempFilePath(const XString& baseName, XString& result, LogBase* log);
bool makeTempFilePathInDir(const XString& dir, const XString& baseName, XString& result,
                           LogBase* log);
