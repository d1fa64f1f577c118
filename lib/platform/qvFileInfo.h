#pragma once
#include <cstdint>

#include "base/QuiverObject.h"
#include "platform/FileTimeValue.h"
#include "text/StringBuffer.h"

class LogBase;
class XString;

// What the library needs to know about a path, gathered in one call.
class qvFileInfo : public QuiverObject {
public:
    // Fills every field for path; false when the path is missing, cannot
    // be opened or its times cannot be read (the flags tell which).
    bool loadFileInfo(const char* utf8Path, LogBase* log);
    bool loadFileInfo(const XString& path, LogBase* log);
    void clear();

    bool doesNotExist() const { return m_doesNotExist; }
    bool accessDenied() const { return m_accessDenied; }
    const StringBuffer& path() const { return m_path; }
    bool isDirectory() const { return m_isDirectory; }
    uint32_t size32() const { return m_size32; }
    int64_t size64() const { return m_size64; }
    uint32_t attributes() const { return m_attributes; }
    const FileTimeValue& lastWriteTime() const { return m_lastWrite; }
    const FileTimeValue& creationTime() const { return m_creation; }
    const FileTimeValue& lastAccessTime() const { return m_lastAccess; }

private:
    bool m_doesNotExist = false;
    bool m_accessDenied = false;
    StringBuffer m_path;
    bool m_isDirectory = false;
    uint32_t m_size32 = 0;
    int64_t m_size64 = 0;
    uint32_t m_attributes = 0;
    FileTimeValue m_lastWrite;
    FileTimeValue m_creation;
    FileTimeValue m_lastAccess;
};
