#include "ConsoleUi.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/QuiverProcess.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

void ConsoleUi::showMessage(UiWindow, const char* caption, XString& text, bool) {
    std::fprintf(stderr, "%s: %s\n", caption, text.getUtf8());
}

bool ConsoleUi::askPassword(UiWindow, StringBuffer& password) {
    password.clear();
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "Error: the payload is encrypted and standard input is not a terminal; "
                     "give the password with -pwd\n");
        return false;
    }
    std::fprintf(stderr, "Password: ");
    std::fflush(stderr);
    termios saved{};
    bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool gotLine = false;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') {
            gotLine = true;
            break;
        }
        password.appendChar(static_cast<char>(c));
    }
    if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return gotLine;
}

QuiverProcess* ConsoleUi::startSetup(XString& fullPath, XString& args, XString& directory) {
    // The shell's default action for a program: run it. The payload keeps
    // no POSIX modes, so the setup program gets the executable bits where
    // it is readable.
    StringBuffer path(fullPath.getUtf8());
    path.replaceCharBytewise('\\', '/');
    struct stat info {};
    if (stat(path.getString(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode_t readable = info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
        chmod(path.getString(), info.st_mode | (readable >> 2));
    }
    return QuiverProcess::start(fullPath, args, directory, nullptr);
}

void ConsoleUi::exitProcess(int code) { std::exit(code); }
