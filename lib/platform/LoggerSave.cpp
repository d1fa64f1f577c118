#include "platform/LoggerSave.h"

#include "log/Logger.h"
#include "platform/FileOpen.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

bool saveLogAsXml(Logger& log, const char* path) {
    StringBuffer xml;
    log.logAsXml(xml);
    XString target;
    target.setFromUtf8(path);
    return writeWholeFile(target, xml.getString(), static_cast<uint32_t>(xml.getSize()), nullptr);
}
