/*
 * Keeps the extractor's settings in one XML tree and reads or writes each setting as a child of
 * its root, converting between the tree's UTF-8 text and XString. The constructor seeds the
 * defaults, loadXml swaps in a packaged document, and the getters and setters then address
 * children by the keys in SettingNames.h.
 */
#include "request/SfxConfig.h"

#include "request/SettingNames.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

// Only eight keys get defaults. Any other key reads as absent until a loaded document or a setter
// supplies it, so ShowFin starts false while MainWidth reads 0.
SfxConfig::SfxConfig() {
    m_xml.SetTagName("SfxConfig");
    m_xml.SetDocumentEncoding("utf-8");
    m_xml.SetChildBool(setting::kAutoTemp, false);
    m_xml.SetChildBool(setting::kDeleteAfterSetup, false);
    m_xml.SetChildBool(setting::kShowFin, false);
    m_xml.SetChildBool(setting::kShowMain, true);
    m_xml.SetChildBool(setting::kShowProgress, true);
    m_xml.SetChildBool(setting::kWaitForSetup, true);
    m_xml.SetChildBool(setting::kEncryption, false);
    m_xml.SetChildInt(setting::kKeyLength, 128);
}

bool SfxConfig::loadXml(const char* text) { return m_xml.LoadXml(text); }

bool SfxConfig::getXml(XString& out) {
    StringBuffer xml;
    // out is set whether or not GetXml succeeded, so callers must rely on the returned flag.
    bool ok = m_xml.GetXml(xml);
    out.setFromUtf8(xml.getString());
    return ok;
}

bool SfxConfig::getText(const char* key, XString& out) const {
    const char* value = m_xml.GetChildText(key);
    // A missing child gives null. Clearing out stops a value left from an earlier call from
    // passing for this setting.
    if (!value) {
        out.clear();
        return false;
    }
    out.setFromUtf8(value);
    return true;
}

int SfxConfig::getInt(const char* key) const { return m_xml.GetChildInt(key); }

bool SfxConfig::getBool(const char* key) const { return m_xml.GetChildBool(key); }

bool SfxConfig::setText(const char* key, const char* utf8) { return m_xml.SetChildText(key, utf8); }

bool SfxConfig::setText(const char* key, const XString& text) {
    return m_xml.SetChildText(key, text.getUtf8());
}

bool SfxConfig::setBool(const char* key, bool flag) { return m_xml.SetChildBool(key, flag); }

bool SfxConfig::setInt(const char* key, int number) { return m_xml.SetChildInt(key, number); }
