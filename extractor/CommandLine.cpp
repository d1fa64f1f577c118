#include "CommandLine.h"

#include "RunLog.h"
#include "SfxConfig.h"
#include "base/DataBuffer.h"
#include "base/ExtPtrArray.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

enum class Option { UnzipDir, Password, SetupArgs, Cleanup, Verbose, Debug, Log };

struct OptionName {
    const char* name;
    Option option;
    bool takesArgument;
};

// Matched in this order, whole token, any case.
const OptionName kOptions[] = {
    {"-unzipDir", Option::UnzipDir, true}, {"-pwd", Option::Password, true},
    {"-ap", Option::SetupArgs, true},      {"-cleanup", Option::Cleanup, false},
    {"-verbose", Option::Verbose, false},  {"-debug", Option::Debug, false},
    {"-log", Option::Log, true},
};

// What the run log shows in place of the password.
const char kMask[] = "***";

StringBuffer& tokenAt(const ExtPtrArray& tokens, int i) {
    return *static_cast<StringBuffer*>(tokens.itemAt(i));
}

// Walks the tokens as the options consume them: an option that takes an
// argument takes the next token whatever it holds, so that token is never
// seen as an option itself. Parsing and masking both walk this way, so they
// agree on which token is the password.
class OptionWalk {
public:
    explicit OptionWalk(const ExtPtrArray& tokens) : m_tokens(tokens) {}

    // The next option; argument is the index of its argument token, -1 for
    // an option without one and for a missing one. False after the last.
    bool next(const OptionName*& option, int& argument) {
        while (m_next < m_tokens.count()) {
            StringBuffer name(tokenAt(m_tokens, m_next++));
            name.trim();
            if (name.charAt(0) != '-') continue;
            option = find(name);
            if (!option) continue;
            argument = -1;
            if (option->takesArgument && m_next < m_tokens.count()) argument = m_next++;
            return true;
        }
        return false;
    }

private:
    static const OptionName* find(const StringBuffer& name) {
        for (const OptionName& candidate : kOptions)
            if (name.equalsIgnoreCase(candidate.name)) return &candidate;
        return nullptr;
    }

    const ExtPtrArray& m_tokens;
    int m_next = 0;
};

// The index of the next token that holds a password, -1 when none follows.
int nextPasswordToken(OptionWalk& walk) {
    const OptionName* option;
    int argument;
    while (walk.next(option, argument))
        if (option->option == Option::Password && argument >= 0) return argument;
    return -1;
}

// The command line with the text of every password token replaced by the
// mask. The tokens are the line's exact pieces, one delimiter apart, so the
// line is rebuilt from them and the delimiters between them; a password text
// that also occurs elsewhere in the line stays there.
void maskPasswords(const StringBuffer& line, const ExtPtrArray& tokens, StringBuffer& out) {
    out.clear();
    OptionWalk walk(tokens);
    int password = nextPasswordToken(walk);
    int position = 0;
    for (int i = 0; i < tokens.count(); ++i) {
        const StringBuffer& token = tokenAt(tokens, i);
        if (i == password) {
            out.append(kMask);
            password = nextPasswordToken(walk);
        } else {
            out.appendSb(token);
        }
        position += token.getSize();
        if (i + 1 < tokens.count()) out.appendChar(line.charAt(position++));
    }
}

// The argument trimmed, without double quotes and apostrophes.
void unquote(StringBuffer& value) {
    value.trim();
    value.removeChar('"');
    value.removeChar('\'');
}

void applyUnzipDir(const StringBuffer& typed, SfxConfig& settings, StringBuffer& trace) {
    StringBuffer value(typed);
    unquote(value);
    XString dir;
    dir.setFromAnsi(value.getString());
    settings.setText("DefaultDir", dir);
    settings.setText("UnzipDir", dir);
    settings.unzipDirNamedOnCommandLine = true;

    trace.append("-unzipDir ");
    trace.appendSb(typed);
    trace.append("\nquoted-printable: ");
    DataBuffer bytes;
    bytes.append(typed.getString(), static_cast<uint32_t>(typed.getSize()));
    bytes.encodeTo("quoted-printable", trace);
    trace.append("\n");
}

// A quote escaped by a backslash stays, as a plain quote; every other
// double quote goes.
void applySetupArgs(const StringBuffer& typed, SfxConfig& settings, StringBuffer& trace) {
    static const char kMarker[] = "_ESCAPED_QUOTE_";
    StringBuffer value(typed);
    value.trim();
    value.replaceAll("\\\"", kMarker);
    value.removeChar('"');
    value.replaceAll(kMarker, "\"");
    XString args;
    args.setFromAnsi(value.getString());
    settings.setText("SetupExeArgs", args);

    trace.append("-ap ");
    trace.appendSb(typed);
    trace.append("\n");
}

void traceMissing(const OptionName& option, StringBuffer& trace) {
    trace.append("Missing argument for ");
    trace.append(option.name);
    trace.append("\n");
}

}  // namespace

void parseCommandLine(const char* commandLine, SfxConfig& settings, StringBuffer& password,
                      RunLog& runLog) {
    StringBuffer line(commandLine ? commandLine : "");
    ExtPtrArray tokens;
    if (!line.split(tokens, " \t", true, true)) {
        // Without every token the password could not be told from the rest.
        tokens.deleteAll();
        return;
    }

    // Collected while parsing and written once at the end, so that options
    // before -log are traced as well. Its lines end in a bare LF.
    StringBuffer trace;
    OptionWalk walk(tokens);
    const OptionName* option;
    int argument;
    while (walk.next(option, argument)) {
        if (option->takesArgument && argument < 0) {
            if (option->option != Option::Log) traceMissing(*option, trace);
            continue;
        }
        switch (option->option) {
        case Option::UnzipDir:
            applyUnzipDir(tokenAt(tokens, argument), settings, trace);
            break;
        case Option::Password: {
            StringBuffer value(tokenAt(tokens, argument));
            unquote(value);
            password.setSb(value);
            trace.append("-pwd ");
            trace.append(kMask);
            trace.append("\n");
            break;
        }
        case Option::SetupArgs:
            applySetupArgs(tokenAt(tokens, argument), settings, trace);
            break;
        case Option::Cleanup:
            settings.setText("Cleanup", "1");
            break;
        case Option::Verbose:
            settings.setText("Verbose", "1");
            break;
        case Option::Debug:
            settings.setText("Debug", "1");
            break;
        case Option::Log: {
            StringBuffer path(tokenAt(tokens, argument));
            path.trim();
            if (runLog.create(path.getString())) {
                StringBuffer shown;
                maskPasswords(line, tokens, shown);
                runLog.write("command line: %s\r\n", shown.getString());
            }
            break;
        }
        }
    }
    if (runLog.isOpen() && trace.getSize() > 0) runLog.write("%s", trace.getString());
    tokens.deleteAll();
}
