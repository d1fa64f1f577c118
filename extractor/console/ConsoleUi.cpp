#include "ConsoleUi.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/QuiverProcess.h"
#include "request/SettingNames.h"
#include "request/SfxConfig.h"
#include "startup/DialogCommands.h"
#include "text/StringBuffer.h"
#include "text/TerminalText.h"
#include "text/XString.h"

namespace {

// A line from standard input without its line break; false at the end of
// the input.
bool readLine(StringBuffer& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line.appendChar(static_cast<char>(c));
    if (line.lastChar() == '\r') line.shorten(1);
    return c != EOF || line.getSize() > 0;
}

// Text from the payload (entry names in messages, settings texts) as the
// terminal gets it: its control characters escaped, so that it cannot
// repaint what is shown. A text on lines of its own keeps its line breaks;
// one inside a prompt or the progress line keeps to that line. The core
// writes paths the Windows way; here they get this system's separator.
StringBuffer shown(const char* text, bool ownLines) {
    StringBuffer native(text);
    native.replaceCharBytewise('\\', '/');
    StringBuffer out;
    appendTerminalText(out, native.getString(), ownLines);
    return out;
}

// A settings text, or fallback when it is empty.
void settingOr(const SfxConfig& settings, const char* key, const char* fallback, XString& out) {
    settings.getText(key, out);
    if (out.isEmpty()) out.setFromUtf8(fallback);
}

}  // namespace

void ConsoleUi::endProgressLine() {
    if (m_lineOpen) std::fprintf(stderr, "\n");
    m_lineOpen = false;
}

void ConsoleUi::showMessage(UiWindow, const char* caption, const XString& text, bool) {
    endProgressLine();
    std::fprintf(stderr, "%s: %s\n", shown(caption, false).getString(),
                 shown(text.getUtf8(), true).getString());
}

bool ConsoleUi::askPassword(UiWindow, StringBuffer& password) {
    password.clear();
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr,
                     "Error: the payload is encrypted and standard input is not a terminal; "
                     "give the password with -pwd or -pwdfile\n");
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
    bool gotLine = readLine(password);
    if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return gotLine;
}

bool ConsoleUi::runMainDialog(UiWindow, DialogCommands& commands) {
    UiWindow dialog = m_openDialogs.main = &m_mainStandIn;
    XString field, label;
    commands.initialUnzipDirectory(field);
    // The folder named on the command line is the answer already.
    if (commands.directoryNamed()) {
        commands.unzipFromMainDialog(dialog, field);
        return true;
    }
    settingOr(m_texts, setting::kMainUnzipLabel, "Unzip to dir:", label);
    // An empty answer takes the field's text; the end of the input closes
    // the dialog.
    for (StringBuffer answer;;) {
        std::fprintf(stderr, "%s [%s] ", shown(label.getUtf8(), false).getString(),
                     shown(field.getUtf8(), false).getString());
        std::fflush(stderr);
        bool answered = readLine(answer);
        // Typed at a terminal, the answer ended the line already.
        if (!answered || !isatty(STDIN_FILENO)) std::fprintf(stderr, "\n");
        if (!answered) return true;
        XString directory;
        if (answer.getSize() > 0)
            directory.setFromUtf8(answer.getString());
        else
            directory.copyFrom(field);
        if (commands.unzipFromMainDialog(dialog, directory)) return true;
    }
}

bool ConsoleUi::runProgressDialog(UiWindow, DialogCommands& commands) {
    m_openDialogs.progress = &m_progressStandIn;
    commands.unzipFromProgressDialog(m_openDialogs.progress);
    return true;
}

bool ConsoleUi::runFinishDialog(UiWindow) {
    XString caption;
    settingOr(m_texts, setting::kFinCaption, "Finished.", caption);
    endProgressLine();
    std::fprintf(stderr, "%s\n", shown(caption.getUtf8(), true).getString());
    return true;
}

void ConsoleUi::setControlText(UiWindow, int, const char* text) {
    endProgressLine();
    std::fprintf(stderr, "%s\n", shown(text, true).getString());
}

bool ConsoleUi::setProgressBar(UiWindow dialog, int percent) {
    if (dialog != &m_mainStandIn && dialog != &m_progressStandIn) return false;
    if (percent == m_shownPercent) return true;
    m_shownPercent = percent;
    XString caption;
    settingOr(m_texts, setting::kProgressCaption, "Unzip Progress...", caption);
    std::fprintf(stderr, "\r%s %3d%%", shown(caption.getUtf8(), false).getString(), percent);
    std::fflush(stderr);
    m_lineOpen = true;
    if (percent == 100) endProgressLine();
    return true;
}

QuiverProcess* ConsoleUi::startSetup(const XString& fullPath, const XString& args,
                                     const XString& directory, bool) {
    // The shell's default action for a program: run it. A payload from a
    // Windows stub's packing keeps no POSIX modes, so the setup program
    // gets the executable bits where it is readable (a link is left alone).
    StringBuffer path(fullPath.getUtf8());
    path.replaceCharBytewise('\\', '/');
    struct stat info {};
    if (lstat(path.getString(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode_t readable = info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
        chmod(path.getString(), info.st_mode | (readable >> 2));
    }
    return QuiverProcess::start(fullPath, args, directory, nullptr);
}

void ConsoleUi::exitProcess(int code) { std::exit(code); }
