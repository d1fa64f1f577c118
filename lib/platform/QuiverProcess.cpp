#include "platform/QuiverProcess.h"

#include <new>

#include "log/LogBase.h"
#include "platform/SystemError.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

#ifdef _WIN32
#include "base/DataBuffer.h"
#include "platform/Environment.h"
#else
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/posix/StandIn.h"

extern char** environ;
#endif

namespace {

void logStartFailure(LogBase* log, const char* what) {
    if (!log) return;
    log->logError("Failed to start the process.");
    log->logData("command", what);
}

}  // namespace

#ifdef _WIN32

namespace {

// CreateProcessW may write into its command line, so it gets a copy.
QuiverProcess* startCommandLine(const char16_t* application, XString& commandLine,
                                const XString& dir, LogBase* log) {
    DataBuffer line;
    if (!line.appendWideString(commandLine.getWide())) {
        if (log) log->logError("Out of memory for the command line.");
        return nullptr;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const WCHAR* directory = dir.isEmpty() ? nullptr : qv::asWide(dir.getWide());
    if (!CreateProcessW(application ? qv::asWide(application) : nullptr,
                        reinterpret_cast<WCHAR*>(line.getData()), nullptr, nullptr, FALSE, 0,
                        nullptr, directory, &startup, &info)) {
        if (log) {
            qv::logLastSystemError(*log);
            logStartFailure(log, commandLine.getUtf8());
            if (directory) log->logData("workingDirectory", dir.getUtf8());
        }
        return nullptr;
    }
    CloseHandle(info.hThread);
    QuiverProcess* process = QuiverProcess::adopt(info.hProcess);
    if (!process) CloseHandle(info.hProcess);
    return process;
}

}  // namespace

QuiverProcess::~QuiverProcess() { CloseHandle(m_handle); }

QuiverProcess* QuiverProcess::start(const XString& program, const XString& args, const XString& dir,
                                    LogBase* log) {
    LogContext context(log, "startProcess");
    XString commandLine;
    bool ok = commandLine.appendUtf8("\"") && commandLine.appendX(program) &&
              commandLine.appendUtf8("\"");
    if (ok && !args.isEmpty()) ok = commandLine.appendUtf8(" ") && commandLine.appendX(args);
    if (!ok) {
        if (log) log->logError("Out of memory for the command line.");
        return nullptr;
    }
    return startCommandLine(nullptr, commandLine, dir, log);
}

bool QuiverProcess::wait() { return WaitForSingleObject(m_handle, INFINITE) == WAIT_OBJECT_0; }

bool QuiverProcess::exitCode(int32_t& code) {
    DWORD value;
    if (WaitForSingleObject(m_handle, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(m_handle, &value))
        return false;
    code = static_cast<int32_t>(value);
    return true;
}

namespace {

QuiverProcess* startInterpreter(const XString& command, LogBase* log) {
    StringBuffer interpreter;
    if (!qv::getEnvironmentVariable("ComSpec", interpreter)) {
        if (log) log->logError("The environment variable ComSpec is not set.");
        return nullptr;
    }
    XString application, commandLine, noDirectory;
    bool ok = application.setFromUtf8(interpreter.getString()) && commandLine.appendUtf8("\"") &&
              commandLine.appendUtf8(interpreter.getString()) &&
              commandLine.appendUtf8("\" /c \"") && commandLine.appendX(command) &&
              commandLine.appendUtf8("\"");
    if (!ok) {
        if (log) log->logError("Out of memory for the command line.");
        return nullptr;
    }
    return startCommandLine(application.getWide(), commandLine, noDirectory, log);
}

}  // namespace

#else

namespace {

// The argument text split as the Windows C run-time splits a command line:
// blanks and tabs separate arguments outside double quotes; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n+1 give n and a
// literal quote; other backslashes are literal; "" inside quotes is a
// literal quote.
std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            size_t end = text.find_first_not_of('\\', i);
            if (end == std::string::npos) end = text.size();
            size_t count = end - i;
            if (end < text.size() && text[end] == '"') {
                current.append(count / 2, '\\');
                if (count % 2) {
                    current += '"';
                    i = end;
                } else {
                    i = end - 1;
                }
            } else {
                current.append(count, '\\');
                i = end - 1;
            }
        } else if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            current += c;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

// posix_spawn reports a failed exec or change of directory in the child as
// its own result (glibc runs the child in the parent's memory until the
// exec), so a program that cannot run never shows as a started process.
QuiverProcess* spawn(const std::vector<std::string>& args, const std::string& dir, LogBase* log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    int err = posix_spawn_file_actions_init(&actions);
    if (err == 0 && !dir.empty()) err = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    if (err == 0) err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        if (log) {
            log->logData("osError", std::strerror(err));
            logStartFailure(log, argv[0]);
            if (!dir.empty()) log->logData("workingDirectory", dir.c_str());
        }
        return nullptr;
    }
    return QuiverProcess::adopt(reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
}

pid_t pidOf(void* handle) { return static_cast<pid_t>(reinterpret_cast<intptr_t>(handle)); }

}  // namespace

QuiverProcess::~QuiverProcess() {
    if (!m_ended) collect(false);
}

QuiverProcess* QuiverProcess::start(const XString& program, const XString& args, const XString& dir,
                                    LogBase* log) {
    LogContext context(log, "startProcess");
    std::vector<std::string> argv = splitArguments(args.getUtf8());
    argv.insert(argv.begin(), standin::posixPath(program.getUtf8()));
    return spawn(argv, dir.isEmpty() ? std::string() : standin::posixPath(dir.getUtf8()), log);
}

bool QuiverProcess::collect(bool block) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pidOf(m_handle), &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done <= 0) return false;
    m_ended = true;
    m_exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

bool QuiverProcess::wait() { return m_ended || collect(true); }

bool QuiverProcess::exitCode(int32_t& code) {
    if (!m_ended && !collect(false)) return false;
    code = m_exitCode;
    return true;
}

namespace {

QuiverProcess* startInterpreter(const XString& command, LogBase* log) {
    return spawn({"/bin/sh", "-c", command.getUtf8()}, std::string(), log);
}

}  // namespace

#endif

QuiverProcess* QuiverProcess::adopt(void* systemHandle) {
    return systemHandle ? new (std::nothrow) QuiverProcess(systemHandle) : nullptr;
}

bool runCommandInterpreter(const XString& command, bool wait, int32_t& exitCode, LogBase* log) {
    LogContext context(log, "runCommandInterpreter");
    QuiverProcess* process = startInterpreter(command, log);
    if (!process) return false;
    bool ok = !wait || (process->wait() && process->exitCode(exitCode));
    delete process;
    return ok;
}
