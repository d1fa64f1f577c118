#include "xml/ClsBase.h"

#include "platform/LoggerSave.h"

void ClsBase::GetLogFilePath(StringBuffer& out) const { out.setString(m_log.lineFile()); }

void ClsBase::SetLogFilePath(const char* path) { m_log.setLineFile(path); }

void ClsBase::GetLogText(StringBuffer& out) { m_log.logAsText(out); }

void ClsBase::GetLogXml(StringBuffer& out) { m_log.logAsXml(out); }

void ClsBase::GetLogHtml(StringBuffer& out) { m_log.logAsHtml(out); }

bool ClsBase::SaveLogXml(const char* path) {
    StringBuffer trimmed(path);
    trimmed.trim();
    if (trimmed.getSize() == 0) return false;
    return saveLogAsXml(m_log, trimmed.getString());
}
