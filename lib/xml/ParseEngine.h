#pragma once
#include "text/StringBuffer.h"

class DataBuffer;

// The parser's scanner: the whole text, always zero-terminated, and a
// position in it. Every operation starts at the position and leaves it
// after what it consumed. Whitespace means space, tab, CR and LF.
class ParseEngine {
public:
    ParseEngine() = default;
    explicit ParseEngine(const DataBuffer& bytes);
    ParseEngine(const ParseEngine&) = delete;
    ParseEngine& operator=(const ParseEngine&) = delete;

    bool appendText(const char* text, int n);

    char current() const { return m_text.getString()[m_pos]; }
    const char* here() const { return m_text.getString() + m_pos; }
    bool atEnd() const { return current() == 0; }
    void advance(int n);
    void stepBack() {
        if (m_pos > 0) --m_pos;
    }
    bool startsWith(const char* s) const;
    bool startsWithIgnoreCase(const char* s) const;

    void skipWhitespace();
    void skipUntil(char c);
    bool skipUntilUnless(char c, char stop);
    int captureUntilAny(const char* set, StringBuffer& out);
    int captureUntil(char c, StringBuffer& out);
    bool captureBalanced(char open, char close, int depth, StringBuffer& out);
    bool captureThrough(const char* s, StringBuffer& out);
    bool skipPast(const char* s);

    static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

private:
    StringBuffer m_text;
    int m_pos = 0;
};
