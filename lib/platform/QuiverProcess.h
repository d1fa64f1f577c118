#pragma once
#include <cstdint>

class LogBase;
class XString;

// A started child process. The handle stays open until the object goes;
// destroying it does not end the process.
//
// Natively the system handle is the child's process id. A child that ends
// through a signal reports 128 plus the signal number as its exit code, as
// the POSIX shells do. A child still running when its object goes is not
// waited for; it is collected when it ends before the object goes, or else
// stays a zombie until this process ends.
class QuiverProcess {
public:
    ~QuiverProcess();
    QuiverProcess(const QuiverProcess&) = delete;
    QuiverProcess& operator=(const QuiverProcess&) = delete;

    // Starts program with the argument text args (one string, split by the
    // Windows command-line rules natively: blanks separate, double quotes
    // group, backslashes before a quote escape it) in the working directory
    // dir (empty: the current one). Null on failure, with the reason in log.
    static QuiverProcess* start(const XString& program, const XString& args, const XString& dir,
                                LogBase* log);
    // Takes over a system process handle (Windows HANDLE from ShellExecuteExW); null when handle is
    // null.
    static QuiverProcess* adopt(void* systemHandle);
    // Waits without time limit.
    bool wait();
    // The exit code once the process has ended; false when it cannot be read.
    bool exitCode(int32_t& code);

private:
    explicit QuiverProcess(void* systemHandle) : m_handle(systemHandle) {}
#ifndef _WIN32
    // A POSIX child's status can be collected only once, so it is kept.
    bool collect(bool block);
    bool m_ended = false;
    int32_t m_exitCode = 0;
#endif

    void* m_handle;
};

// Runs command through the command interpreter: the program named by the
// environment variable ComSpec with "/c" and the command in double quotes on
// Windows (false when ComSpec is not set), /bin/sh -c command natively.
// With wait, waits for it and gives its exit code in exitCode.
bool runCommandInterpreter(const XString& command, bool wait, int32_t& exitCode, LogBase* log);
