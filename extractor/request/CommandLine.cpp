#include "request/CommandLine.h"

#include "base/DataBuffer.h"
#include "base/ExtPtrArray.h"
#include "log/LogBase.h"
#include "platform/DataBufferLoad.h"
#include "request/RunLog.h"
#include "request/SettingNames.h"
#include "request/SfxConfig.h"
#include "text/ContentCoding.h"
#include "text/XString.h"

namespace {

enum class Option {
    UnzipDir,
    Password,
    PasswordFile,
    SetupArgs,
    Cleanup,
    Verbose,
    Debug,
    Silent,
    Log,
    Threads,
    NoExec,
    Keep,
    List,
    Check,
    Help,
};

struct OptionName {
    const char* name;
    Option option;
    bool takesArgument;
    bool consoleOnly;
};

// Matched in this order, whole token, any case.
const OptionName kOptions[] = {
    {"-unzipDir", Option::UnzipDir, true, false},
    {"-pwd", Option::Password, true, false},
    {"-pwdfile", Option::PasswordFile, true, false},
    {"-ap", Option::SetupArgs, true, false},
    {"-cleanup", Option::Cleanup, false, false},
    {"-verbose", Option::Verbose, false, false},
    {"-debug", Option::Debug, false, false},
    {"-silent", Option::Silent, false, false},
    {"-log", Option::Log, true, false},
    {"-threads", Option::Threads, true, false},
    {"--target", Option::UnzipDir, true, true},
    {"--noexec", Option::NoExec, false, true},
    {"--keep", Option::Keep, false, true},
    {"--cleanup", Option::Cleanup, false, true},
    {"--quiet", Option::Silent, false, true},
    {"--list", Option::List, false, true},
    {"--check", Option::Check, false, true},
    {"--help", Option::Help, false, true},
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
    OptionWalk(const ExtPtrArray& tokens, OptionSet optionSet)
        : m_tokens(tokens), m_optionSet(optionSet) {}

    // The next option; argument is the index of its argument token, -1 for
    // an option without one and for a missing one. An unknown "--" option
    // of the console program comes as a null option, name the index of its
    // token. False after the last.
    bool next(const OptionName*& option, int& argument, int& name) {
        while (m_next < m_tokens.count()) {
            name = m_next++;
            StringBuffer text(tokenAt(m_tokens, name));
            text.trim();
            if (text.charAt(0) != '-') continue;
            option = find(text);
            argument = -1;
            if (!option) {
                if (m_optionSet == OptionSet::Console && text.beginsWith("--")) return true;
                continue;
            }
            if (option->takesArgument && m_next < m_tokens.count()) argument = m_next++;
            return true;
        }
        return false;
    }

private:
    const OptionName* find(const StringBuffer& name) const {
        for (const OptionName& candidate : kOptions)
            if ((!candidate.consoleOnly || m_optionSet == OptionSet::Console) &&
                name.equalsIgnoreCase(candidate.name))
                return &candidate;
        return nullptr;
    }

    const ExtPtrArray& m_tokens;
    const OptionSet m_optionSet;
    int m_next = 0;
};

bool isPasswordOption(const OptionName* option) {
    return option && (option->option == Option::Password || option->option == Option::PasswordFile);
}

// The index of the next token that holds a password or names its file, -1
// when none follows.
int nextPasswordToken(OptionWalk& walk) {
    const OptionName* option;
    int argument, name;
    while (walk.next(option, argument, name))
        if (isPasswordOption(option) && argument >= 0) return argument;
    return -1;
}

// The command line with the text of every password token replaced by the
// mask. The tokens are the line's exact pieces, one delimiter apart, so the
// line is rebuilt from them and the delimiters between them; a password text
// that also occurs elsewhere in the line stays there.
void maskPasswords(const StringBuffer& line, const ExtPtrArray& tokens, OptionSet optionSet,
                   StringBuffer& out) {
    out.clear();
    OptionWalk walk(tokens, optionSet);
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

void applyUnzipDir(const StringBuffer& typed, SfxConfig& settings, CommandLineOptions& options,
                   StringBuffer& trace) {
    StringBuffer value(typed);
    unquote(value);
    XString dir;
    dir.setFromAnsi(value.getString());
    settings.setText(setting::kDefaultDir, dir);
    settings.setText(setting::kUnzipDir, dir);
    options.unzipDirNamed = true;

    trace.append("-unzipDir ");
    trace.appendSb(typed);
    trace.append("\nquoted-printable: ");
    DataBuffer bytes;
    bytes.append(typed.getString(), static_cast<uint32_t>(typed.getSize()));
    encodeByName(bytes, "quoted-printable", trace);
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
    settings.setText(setting::kSetupExeArgs, args);

    trace.append("-ap ");
    trace.appendSb(typed);
    trace.append("\n");
}

void traceMissing(const OptionName& option, StringBuffer& trace) {
    trace.append("Missing argument for ");
    trace.append(option.name);
    trace.append("\n");
}

void applyPasswordFile(const StringBuffer& typed, StringBuffer& password, StringBuffer& trace) {
    // Only the double quotes go: a file name may hold an apostrophe.
    StringBuffer path(typed);
    path.trim();
    path.removeChar('"');
    XString utf8Path;
    utf8Path.setFromAnsi(path.getString());
    StringBuffer read;
    if (readPasswordFile(utf8Path.getUtf8(), read) && read.getSize() > 0) {
        password.setSb(read);
        trace.append("-pwdfile ");
        trace.append(kMask);
        trace.append("\n");
    } else {
        trace.append("No password read from the file of -pwdfile\n");
    }
}

// A usage error stays, whatever follows; --help outranks the other actions.
void setAction(CommandLineOptions& options, CommandLineOptions::Action action) {
    using Action = CommandLineOptions::Action;
    if (options.action == Action::UsageError || options.action == Action::Help) return;
    options.action = action;
}

void usageError(CommandLineOptions& options, const char* what, const StringBuffer& name) {
    if (options.action == CommandLineOptions::Action::UsageError) return;
    options.action = CommandLineOptions::Action::UsageError;
    StringBuffer text(name);
    text.trim();
    options.usageError.setString(what);
    options.usageError.append(" '");
    options.usageError.appendSb(text);
    options.usageError.append("'");
}

}  // namespace

bool readPasswordFile(const char* path, StringBuffer& password) {
    DataBuffer content;
    LogNull quiet;
    if (!loadFile(path, content, &quiet)) return false;
    password.clear();
    const char* bytes = reinterpret_cast<const char*>(content.getData());
    for (uint32_t i = 0; i < content.getSize() && bytes[i] != '\r' && bytes[i] != '\n'; ++i)
        password.appendChar(bytes[i]);
    return true;
}

bool passwordFitsPwdOption(const char* password) {
    StringBuffer passed(password);
    unquote(passed);
    return passed.equals(password);
}

void parseCommandLine(const char* commandLine, OptionSet optionSet, SfxConfig& settings,
                      StringBuffer& password, RunLog& runLog, CommandLineOptions& options) {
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
    OptionWalk walk(tokens, optionSet);
    const OptionName* option;
    int argument, name;
    bool noExec = false;
    while (walk.next(option, argument, name)) {
        if (!option) {
            usageError(options, "unknown option", tokenAt(tokens, name));
            continue;
        }
        if (option->takesArgument && argument < 0) {
            if (option->consoleOnly)
                usageError(options, "missing argument for", tokenAt(tokens, name));
            else if (option->option != Option::Log)
                traceMissing(*option, trace);
            continue;
        }
        switch (option->option) {
        case Option::UnzipDir:
            applyUnzipDir(tokenAt(tokens, argument), settings, options, trace);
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
        case Option::PasswordFile:
            applyPasswordFile(tokenAt(tokens, argument), password, trace);
            break;
        case Option::SetupArgs: applySetupArgs(tokenAt(tokens, argument), settings, trace); break;
        case Option::Cleanup: settings.setText(setting::kCleanup, "1"); break;
        case Option::Verbose: settings.setText(setting::kVerbose, "1"); break;
        case Option::Debug: settings.setText(setting::kDebug, "1"); break;
        case Option::Silent: options.silent = true; break;
        case Option::NoExec: noExec = true; break;
        case Option::Keep: settings.setText(setting::kCleanup, "0"); break;
        case Option::List: setAction(options, CommandLineOptions::Action::List); break;
        case Option::Check: setAction(options, CommandLineOptions::Action::Check); break;
        case Option::Help: setAction(options, CommandLineOptions::Action::Help); break;
        case Option::Threads: {
            // A count from 1 to 999; anything else is an error on the
            // console and ignored by the Windows program.
            const StringBuffer& count = tokenAt(tokens, argument);
            uint32_t threads = 0;
            for (int i = 0; i < count.getSize() && threads < 1000; ++i) {
                const char c = count.getString()[i];
                threads =
                    c >= '0' && c <= '9' ? threads * 10 + static_cast<uint32_t>(c - '0') : 1000;
            }
            if (threads >= 1 && threads < 1000)
                options.threads = threads;
            else if (optionSet == OptionSet::Console)
                usageError(options, "invalid thread count", count);
            break;
        }
        case Option::Log: {
            StringBuffer path(tokenAt(tokens, argument));
            path.trim();
            if (runLog.create(path.getString())) {
                StringBuffer shown;
                maskPasswords(line, tokens, optionSet, shown);
                runLog.write("command line: %s\r\n", shown.getString());
            }
            break;
        }
        }
    }
    if (noExec) {
        // Without a setup program to wait for, cleanup would remove what was
        // just extracted, whatever order the options came in.
        settings.setText(setting::kSetupExe, "");
        settings.setText(setting::kCleanup, "0");
    }
    if (runLog.isOpen() && trace.getSize() > 0) runLog.write("%s", trace.getString());
    tokens.deleteAll();
}
