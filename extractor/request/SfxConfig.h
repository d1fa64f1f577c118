#pragma once
#include "xml/ClsXml.h"

class XString;

// The extractor's settings: one XML document whose root "SfxConfig" has one
// child element per setting (tag = key, text = value, UTF-8). A new object
// holds the defaults; a loaded document replaces them all.
class SfxConfig {
public:
    SfxConfig();
    SfxConfig(const SfxConfig&) = delete;
    SfxConfig& operator=(const SfxConfig&) = delete;
    virtual ~SfxConfig() = default;

    // A settings document, or the name of an XML file (a text without '<'
    // ending in ".xml"). On failure the current settings stay.
    bool loadXml(const char* text);
    bool getXml(XString& out);

    // Absent keys read as empty text (out cleared), 0 and false.
    bool getText(const char* key, XString& out) const;
    int getInt(const char* key) const;
    bool getBool(const char* key) const;  // the integer reading is not 0

    bool setText(const char* key, const char* utf8);
    bool setText(const char* key, const XString& text);
    bool setBool(const char* key, bool flag);
    bool setInt(const char* key, int number);

private:
    ClsXml m_xml;
};
