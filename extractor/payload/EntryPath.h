#pragma once
#include "text/StringBuffer.h"

// Where an entry goes, as a path relative to the extraction directory:
// its name, which is outside input, decoded, checked and mapped by the
// Windows file-name rules exactly once. Nothing below rewrites it; the
// writer creates it one component at a time below the directory's handle.
//
// A name is refused (with a short reason) when, as stored, with its line
// breaks dropped and its bytes that are not UTF-8 dropped, or with white
// space trimmed from its ends, it is absolute (a leading separator, which
// covers UNC and \\?\ forms, or a drive) or has a component made only of
// dots and blanks, which Windows reads as "." or "..".
//
// Each component of an accepted name then gets the rules: '/' and '\'
// separate components (empty ones are dropped); characters Windows refuses
// in a name (: * ? " < > | and control characters) become '_', line breaks
// go; trailing dots and blanks go, as Windows drops them; and a reserved
// device name (CON, PRN, AUX, NUL, CLOCK$, COM0-9, LPT0-9 and their
// superscript forms, CONIN$, CONOUT$), with or without an extension, in any
// case, gets a leading '_' like "_con.txt".
//
// A payload made for the Linux program (one that records POSIX modes) is
// extracted there by POSIX rules: its system can make every name above, so
// only separators, empty components and control characters (which become
// '_') change, and a leading "X:" is an ordinary name. The Windows programs
// use the Windows rules whatever the payload says.
// autopack packs by the same rules: for a Windows stub it refuses a name
// the Windows rules would change.
enum class NameRules {
    kPosix,   // any name; '\' and '/' separate
    kWindows  // what Windows refuses changed as above
};
NameRules nameRulesFor(bool payloadHasModes);

class EntryPath {
public:
    bool assign(const StringBuffer& name, const char*& reason,
                NameRules rules = NameRules::kWindows);

    // The components joined by '\': what the undo list records.
    const StringBuffer& text() const { return m_text; }
    int componentCount() const { return m_count; }

private:
    StringBuffer m_text;
    int m_count = 0;
};

// Walks the components of a relative path joined by '\' (EntryPath's
// text): start with offset 0; each call gives the next component (copied
// into out) until it returns false.
bool nextPathComponent(const StringBuffer& text, int& offset, StringBuffer& out);

// Whether a component names a reserved device of Windows (see above).
bool isReservedDeviceName(const char* component);
