/*
 * Builds the payload's settings XML from an SfxConfig object. The object starts from its defaults,
 * then takes an optional settings file, then each --set value in order. Encryption, KeyLength and
 * VersionCreatedBy are written last, so they replace whatever the file gave. Every key from a file
 * or from --set passes checkSetting, which refuses unknown names and values of the wrong type. Any
 * failure returns false with a one-line message in error.
 */
#include "PackSettings.h"

#include <cstring>

#include "SettingKeys.h"
#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "platform/DataBufferLoad.h"
#include "request/SettingNames.h"
#include "request/SfxConfig.h"
#include "text/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"
#include "xml/WellFormed.h"

namespace {

// A known key with a value of its type. Where names the value's source
// (a file, or --set) for the message.
bool checkSetting(const std::string& key, const std::string& value, const std::string& where,
                  std::string& error) {
    const SettingKey* known = findSettingKey(key);
    if (!known) {
        // The message names the closest known key as a hint, so a misspelt name points to the
        // right one.
        error = where + ": unknown setting '" + key + "' (did you mean " +
                nearestSettingKey(key).name + "?)";
        return false;
    }
    // checkSettingValue fills error with its own reason, and the source is put in front of it.
    if (!checkSettingValue(*known, value, error)) {
        error = where + ": " + error;
        return false;
    }
    return true;
}

// The document's settings laid over the defaults in config: a well-formed
// document whose root is SfxConfig, each child a known key, given once,
// with a value of its type.
bool applySettingsFile(const std::string& path, SfxConfig& config, std::string& error) {
    DataBuffer text;
    LogNull log;
    // The appended zero byte ends the text for the C-string APIs below, which is why the size
    // passed on is getSize() - 1.
    if (!loadFile(path.c_str(), text, &log) || !text.appendByte(0)) {
        error = "cannot read the settings file '" + path + "'";
        return false;
    }
    const char* xmlText = reinterpret_cast<const char*>(text.getData());
    qv::XmlProblem problem;
    ClsXml document;
    // Checking well-formedness first gives a line number for the message, so a later LoadXml
    // failure is reported as a lack of memory.
    if (!qv::checkWellFormedXml(xmlText, text.getSize() - 1, &problem)) {
        error = "the settings file '" + path + "' is not a well-formed XML document (line " +
                std::to_string(problem.line) + ": " + problem.what + ")";
        return false;
    }
    if (!document.LoadXml(xmlText)) {
        error = "out of memory while reading the settings";
        return false;
    }
    const TreeNode* root = document.currentElement();
    if (!root || std::strcmp(root->getTag(), "SfxConfig") != 0) {
        error = "the settings file '" + path + "' does not have the root element SfxConfig";
        return false;
    }
    const std::string where = "settings file '" + path + "'";
    for (int i = 0; i < root->childCount(); ++i) {
        const TreeNode* child = root->childAt(i);
        const std::string key = child->getTag();
        const char* content = child->getContent();
        // An element with no text has null content, which is taken as the empty string.
        const std::string value = content ? content : "";
        if (child->childCount() != 0) {
            error = where + ": setting '" + key + "' holds elements, not a value";
            return false;
        }
        if (!checkSetting(key, value, where, error)) return false;
        // A non-null result from childWithTag(1, key) is treated as the key appearing twice, and
        // the file is refused before that value is set.
        if (root->childWithTag(1, key.c_str()) != nullptr) {
            error = where + ": setting '" + key + "' is given twice";
            return false;
        }
        if (!config.setText(key.c_str(), value.c_str())) {
            error = "out of memory while reading the settings";
            return false;
        }
    }
    return true;
}

}  // namespace

bool buildSettingsXml(const SettingsChoice& choice, std::string& xml, std::string& error) {
    SfxConfig config;
    // With no file given, the SfxConfig defaults are the starting point.
    if (!choice.configPath.empty() && !applySettingsFile(choice.configPath, config, error))
        return false;
    for (const auto& value : choice.values) {
        if (!checkSetting(value.first, value.second, "--set", error)) return false;
        // The lookup cannot be null, since checkSetting has just accepted the key. Keys that
        // autopack sets are refused here because they would be overwritten below anyway.
        if (findSettingKey(value.first)->setByAutopack) {
            error = "--set: autopack writes " + value.first +
                    " itself (from --password and --key-bits)";
            return false;
        }
        if (!config.setText(value.first.c_str(), value.second.c_str())) {
            error = "cannot set '" + value.first + "'";
            return false;
        }
    }
    XString out;
    // KeyLength is 128 whenever the payload is unencrypted, whatever keyBits holds. An encrypted
    // choice with keyBits 256 writes 256.
    if (!config.setBool(setting::kEncryption, choice.encrypted) ||
        !config.setInt(setting::kKeyLength, choice.encrypted ? choice.keyBits : 128) ||
        !config.setText(setting::kVersionCreatedBy, kAutopackVersion) || !config.getXml(out)) {
        error = "out of memory while writing the settings";
        return false;
    }
    xml = out.getUtf8();
    return true;
}
