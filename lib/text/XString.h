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
//
// Reading converts into caches, so the readers are const but change the
// object's storage: like any library object, an XString is used by one
// thread at a time, a const one too.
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
    const char* getUtf8() const;
    const char16_t* getWide() const;
    const char* getAnsi() const;
    // The UTF-8 string itself, whether current or not.
    StringBuffer& getUtf8Sb() { return m_utf8; }

    // Appending through one form.
    bool appendAnsi(const char* text);
    bool appendUtf8(const char* text);
    bool appendUtf8N(const char* bytes, int count);
    bool appendWide(const char16_t* text);
    bool appendX(const XString& other);

    // Queries.
    int getNumChars() const;
    bool isEmpty() const;
    bool canBeAnsi() const;
    bool equalsAnsi(const char* text) const;
    bool containsIgnoreCaseAnsi(const char* text) const;
    bool containsIgnoreCase(const char* utf8) const;
    bool beginsWithUtf8(const char* utf8) const;
    bool endsWithUtf8(const char* utf8) const;
    bool containsUtf8(const char* utf8) const;
    bool endsWithStr(const char* text) const;
    int indexOfUtf8(const char* utf8) const;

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
    // Every form current and empty.
    void makeEmpty() const;
    void dropAnsiIfLossy() const;
    bool ansiUnit(char c, uint16_t& unit) const;
    static const char* skipBom(const char* text);

    // The forms and what is known of them; readers fill them in.
    mutable int32_t m_fidelity;
    mutable bool m_wideCurrent;
    mutable bool m_ansiCurrent;
    mutable bool m_utf8Current;
    mutable DataBuffer m_wide;
    mutable StringBuffer m_ansi;
    mutable StringBuffer m_utf8;
};
