// Logger's saving of its record as an XML file.
#include "log/Logger.h"

#include "platform/FileOpen.h"
#include "text/XString.h"

bool Logger::saveLogAsXml(int reserved, const char* path) {
    StringBuffer xml;
    logAsXml(xml);
    XString target;
    target.setFromUtf8(path);
    return writeWholeFile(target, xml.getString(), static_cast<uint32_t>(xml.getSize()), nullptr);
}
