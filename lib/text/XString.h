#pragma once
#include <cstdint>

#include "base/DataBuffer.h"
#include "base/QuiverObject.h"
#include "text/StringBuffer.h"

// One text held in up to three forms: UTF-8, UTF-16 (little-endian, always
// followed by a zero unit) and the system's ANSI code page. A form is
// converted from a current one only when it is asked for; an edit through
// one form makes the other two stale. Conversions use the library's own
// converter (65001, 1200 and the ANSI code page of the moment, see
// text/AnsiCodePage.h).
//
// Pointers returned by the readers stay valid until the next change.
// Operations that can run out of memory return false.
class XString : public QuiverObject {
public:
    // How well the ANSI form renders the text.
    enum Fidelity { kUndetermined = 0, kExact = 1, kLossy = 2 };

    XString();
    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;
    ~XString() override;

    // Setting the content. Each makes its form the only current one.
    void clear();
    bool setFromAnsi(const char* text);
    bool setFromUtf8(const char* text);
    bool setFromUtf8N(const char* bytes, int count);
    bool takeUtf8(StringBuffer& sb);
    bool setFromWide(const char16_t* text);
    bool copyFrom(const XString& other);

    // Reading a form, converting when it is not current.
    const char* getUtf8();
    const char16_t* getWide();
    const char* getAnsi();
    // The UTF-8 string itself, whether current or not.
    StringBuffer& getUtf8Sb() { return m_utf8; }

    // Appending through one form.
    bool appendAnsi(const char* text);
    bool appendUtf8(const char* text);
    bool appendUtf8N(const char* bytes, int count);
    bool appendWide(const char16_t* text);
    bool appendX(const XString& other);

    // Queries.
    int getNumChars();
    bool isEmpty() const;
    bool canBeAnsi();
    bool equalsAnsi(const char* text);
    bool containsIgnoreCaseAnsi(const char* text);
    bool containsIgnoreCase(const char* utf8);
    bool beginsWithUtf8(const char* utf8);
    bool endsWithUtf8(const char* utf8);
    bool containsUtf8(const char* utf8);
    bool endsWithStr(const char* text);
    int indexOfUtf8(const char* utf8);

    // Edits.
    void trim();
    bool replaceFirstUtf8(const char* find, const char* replacement);
    bool replaceLastUtf8(const char* find, const char* replacement);
    void shortenChars(int count);
    void toLowerCase();
    void replaceAnsiChar(char from, char to);
    void removeAnsiChar(char c);

    // State, for callers that choose between 8-bit and wide system calls.
    int ansiFidelity() const { return m_fidelity; }
    bool isUtf8Current() const { return m_utf8Current; }
    bool isWideCurrent() const { return m_wideCurrent; }
    bool isAnsiCurrent() const { return m_ansiCurrent; }

private:
    enum Form { kUtf8Form, kWideForm, kAnsiForm };
    static constexpr int kUtf8Cp = 65001;
    static constexpr int kWideCp = 1200;
    static constexpr uint8_t kWideTerminator[2] = {0, 0};

    static bool convertText(int fromCp, int toCp, const void* bytes, uint32_t n, DataBuffer& out);
    void makeOnlyCurrent(Form form);
    void dropAnsiIfLossy();
    bool ansiUnit(char c, uint16_t& unit) const;
    static const char* skipBom(const char* text);

    int32_t m_fidelity;
    bool m_wideCurrent;
    bool m_ansiCurrent;
    bool m_utf8Current;
    DataBuffer m_wide;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
};
