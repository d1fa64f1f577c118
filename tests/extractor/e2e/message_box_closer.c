/* Answers the message boxes of the Windows programs under test, which
 * nobody would click under a virtual display: every visible message box is
 * written as one "Caption: text" line (UTF-8) to the file named by the
 * first argument, as the console program prints its message boxes, and
 * then closed with its OK button. Any other dialog is written as
 * "[dialog] Title" and dismissed: with its Cancel or Close button (id 2)
 * when it has one, else with the close command of its system menu. Runs
 * until the file named by the second argument exists. */
#include <windows.h>
#include <stdio.h>

static FILE* g_out;

static void toUtf8(const wchar_t* text, char* out, int size) {
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL) <= 0) out[0] = 0;
}

static BOOL CALLBACK answerDialog(HWND window, LPARAM unused) {
    static const wchar_t kAnswered[] = L"QvAnswered";
    wchar_t className[64], caption[512], text[4096];
    char caption8[1024], text8[8192];
    HWND label;
    (void)unused;
    if (!IsWindowVisible(window) || !GetClassNameW(window, className, 64)) return TRUE;
    if (lstrcmpW(className, L"#32770") != 0) return TRUE;
    /* A box already written down is only pressed again; the mark goes with
     * the window, so a later box under a reused handle is new. */
    /* A message box holds its text in the static control 0xFFFF. */
    label = GetDlgItem(window, 0xFFFF);
    if (!GetPropW(window, kAnswered)) {
        caption[0] = text[0] = 0;
        GetWindowTextW(window, caption, 512);
        if (label) GetWindowTextW(label, text, 4096);
        toUtf8(caption, caption8, sizeof caption8);
        toUtf8(text, text8, sizeof text8);
        if (label)
            fprintf(g_out, "%s: %s\n", caption8, text8);
        else
            fprintf(g_out, "[dialog] %s\n", caption8);
        fflush(g_out);
        SetPropW(window, kAnswered, (HANDLE)1);
    }
    if (label)
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    else if (GetDlgItem(window, IDCANCEL))
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    else
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    g_out = _wfopen(argv[1], L"ab");
    if (!g_out) return 1;
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        EnumWindows(answerDialog, 0);
        Sleep(20);
    }
    fclose(g_out);
    return 0;
}
