#include "PackSettings.h"

#include "SfxConfig.h"
#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "text/XString.h"

bool buildSettingsXml(const SettingsChoice& choice, std::string& xml, std::string& error) {
    SfxConfig config;
    if (!choice.configPath.empty()) {
        DataBuffer text;
        LogNull log;
        if (!text.loadFile(choice.configPath.c_str(), &log) || !text.appendByte(0)) {
            error = "cannot read the settings file '" + choice.configPath + "'";
            return false;
        }
        if (!config.loadXml(reinterpret_cast<const char*>(text.getData()))) {
            error = "the settings file '" + choice.configPath + "' is not a readable XML document";
            return false;
        }
    }
    for (const auto& value : choice.values) {
        if (!config.setText(value.first.c_str(), value.second.c_str())) {
            error = "cannot set '" + value.first + "'";
            return false;
        }
    }
    XString out;
    if (!config.setBool("Encryption", choice.encrypted) ||
        !config.setInt("KeyLength", choice.encrypted ? choice.keyBits : 128) ||
        !config.setText("VersionCreatedBy", kAutopackVersion) || !config.getXml(out)) {
        error = "out of memory while writing the settings";
        return false;
    }
    xml = out.getUtf8();
    return true;
}
