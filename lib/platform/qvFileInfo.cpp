#include "platform/qvFileInfo.h"

#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FileSystem.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace {
constexpr uint32_t kDirectoryAttribute = 0x10;
}

void qvFileInfo::clear() {
    m_doesNotExist = false;
    m_accessDenied = false;
    m_path.clear();
    m_isDirectory = false;
    m_size32 = 0;
    m_size64 = 0;
    m_attributes = 0;
    m_lastWrite = FileTimeValue();
    m_creation = FileTimeValue();
    m_lastAccess = FileTimeValue();
}

bool qvFileInfo::loadFileInfo(const char* utf8Path, LogBase* log) {
    clear();
    if (!utf8Path) return false;
    XString path;
    path.setFromUtf8(utf8Path);
    return loadFileInfo(path, log);
}

bool qvFileInfo::loadFileInfo(const XString& path, LogBase* log) {
    clear();
    uint32_t attributes, errorCode;
    if (!getFileAttributes(path, attributes, errorCode, log)) {
        if (fileExists(path, log)) return false;
        m_doesNotExist = true;
        if (log) log->logError("File does not exist.");
        return false;
    }
    m_attributes = attributes;
    m_isDirectory = (attributes & kDirectoryAttribute) != 0;
    m_path.setString(path.getUtf8());

    QuiverHandle handle;
    int errorKind = 0;
    // The file the attributes came from, as named: the file-name rules of
    // the plain opens could lead to another file.
    bool opened = m_isDirectory ? openDirectoryForRead(path, handle, errorKind, log)
                                : openAsNamedForRead(path, handle, errorKind, log);
    if (!opened) {
        m_accessDenied = errorKind == qv::kOpenAccessDenied;
        return false;
    }
    if (!handle.getFileTimes(m_creation, m_lastAccess, m_lastWrite)) return false;
    if (!m_isDirectory) {
        m_size64 = handle.getFileSize64(nullptr);
        m_size32 = static_cast<uint32_t>(m_size64);
    }
    return true;
}
