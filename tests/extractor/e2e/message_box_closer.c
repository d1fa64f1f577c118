/* Answers the message boxes of the Windows programs under test, which
 * nobody would click under a virtual display: every visible dialog window
 * (class #32770) is written as one "Caption: text" line (UTF-8) to the file
 * named by the first argument, as the console program prints its message
 * boxes, and then closed with its OK button. Runs until the file named by
 * the second argument exists. */
#include <stdio.h>
#include <windows.h>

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
    if (!GetPropW(window, kAnswered)) {
        caption[0] = text[0] = 0;
        GetWindowTextW(window, caption, 512);
        /* A message box holds its text in the static control 0xFFFF. */
        label = GetDlgItem(window, 0xFFFF);
        if (label) GetWindowTextW(label, text, 4096);
        toUtf8(caption, caption8, sizeof caption8);
        toUtf8(text, text8, sizeof text8);
        fprintf(g_out, "%s: %s\n", caption8, text8);
        fflush(g_out);
        SetPropW(window, kAnswered, (HANDLE)1);
    }
    PostMessageW(window, WM_COMMAND, IDOK, 0);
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
