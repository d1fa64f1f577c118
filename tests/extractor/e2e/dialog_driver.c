/* Drives the dialogs of a Windows program under test the way a user would,
 * for the window tests under a virtual display. The arguments are a
 * script of steps, each a verb and its operands, run in order against the
 * current window; every answer is one UTF-8 line on standard output:
 *
 *   find TITLE         wait for a visible dialog with this title; it becomes
 *                      the current window          -> "found TITLE"
 *   again TITLE        the window an earlier find found with this title
 *                      becomes the current one again, shown or not
 *   gone               wait until the current window has closed
 *   text ID            a control's text (0: the title) -> "text ID: ..."
 *   waittext ID TEXT   wait until a control shows TEXT
 *   set ID TEXT        put TEXT into a control
 *   press ID           press a button (the command the dialog gets)
 *   close              the close command of the system menu
 *   enabled ID         -> "enabled ID: 0|1"
 *   position ID        a progress bar's position -> "position ID: N"
 *   rect               the window on the screen -> "rect: X Y WIDTH HEIGHT"
 *   item ID            a control in the client area -> "item ID: X Y WIDTH HEIGHT"
 *   shot FILE          the window's pixels as a 24-bit BMP file
 *
 * Waits end after a minute: the step is reported as "timeout: ..." and the
 * driver exits with 1. Any other failure exits with 2. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>

#define WAIT_LIMIT_MS 60000
#define POLL_MS 20

static HWND g_window;
/* The windows found so far, by title. */
static struct {
    wchar_t title[256];
    HWND window;
} g_found[32];
static int g_foundCount;

static void toUtf8(const wchar_t* text, char* out, int size) {
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL) <= 0) out[0] = 0;
}

static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

static void fail(int code, const char* what, const wchar_t* operand) {
    char text[1024];
    toUtf8(operand ? operand : L"", text, sizeof text);
    say("%s %s\n", what, text);
    exit(code);
}

struct Search {
    const wchar_t* title;
    HWND found;
};

static BOOL CALLBACK matchDialog(HWND window, LPARAM parameter) {
    struct Search* search = (struct Search*)parameter;
    wchar_t className[64], title[512];
    if (!IsWindowVisible(window) || !GetClassNameW(window, className, 64)) return TRUE;
    if (lstrcmpW(className, L"#32770") != 0) return TRUE;
    GetWindowTextW(window, title, 512);
    if (lstrcmpW(title, search->title) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

static HWND item(const wchar_t* id) {
    HWND control = GetDlgItem(g_window, _wtoi(id));
    if (!control) fail(2, "no control", id);
    return control;
}

/* A control of another process answers only the message for its text. */
static void controlText(const wchar_t* id, wchar_t* text, int size) {
    DWORD_PTR ignored;
    text[0] = 0;
    if (_wtoi(id) == 0)
        GetWindowTextW(g_window, text, size);
    else
        SendMessageTimeoutW(item(id), WM_GETTEXT, size, (LPARAM)text, SMTO_ABORTIFHUNG, 5000,
                            &ignored);
}

static void find(const wchar_t* title) {
    struct Search search = {title, NULL};
    char title8[1024];
    for (int waited = 0; !search.found; waited += POLL_MS) {
        EnumWindows(matchDialog, (LPARAM)&search);
        if (search.found) break;
        if (waited > WAIT_LIMIT_MS) fail(1, "timeout: find", title);
        Sleep(POLL_MS);
    }
    g_window = search.found;
    if (g_foundCount < 32) {
        lstrcpynW(g_found[g_foundCount].title, title, 256);
        g_found[g_foundCount++].window = g_window;
    }
    toUtf8(title, title8, sizeof title8);
    say("found %s\n", title8);
}

static void again(const wchar_t* title) {
    for (int i = g_foundCount - 1; i >= 0; --i) {
        if (lstrcmpW(g_found[i].title, title) == 0) {
            g_window = g_found[i].window;
            say("again\n");
            return;
        }
    }
    fail(2, "never found", title);
}

static void gone(void) {
    for (int waited = 0; IsWindow(g_window) && IsWindowVisible(g_window); waited += POLL_MS) {
        if (waited > WAIT_LIMIT_MS) fail(1, "timeout: gone", NULL);
        Sleep(POLL_MS);
    }
    say("gone\n");
}

static void waitText(const wchar_t* id, const wchar_t* wanted) {
    wchar_t text[4096];
    for (int waited = 0;; waited += POLL_MS) {
        controlText(id, text, 4096);
        if (lstrcmpW(text, wanted) == 0) break;
        if (waited > WAIT_LIMIT_MS) fail(1, "timeout: waittext", wanted);
        Sleep(POLL_MS);
    }
    say("waited for text\n");
}

static void printRect(const char* label, const wchar_t* id, RECT r) {
    char id8[32];
    toUtf8(id ? id : L"", id8, sizeof id8);
    say("%s%s%s: %ld %ld %ld %ld\n", label, id ? " " : "", id8, r.left, r.top, r.right - r.left,
        r.bottom - r.top);
}

static void itemRect(const wchar_t* id) {
    RECT r;
    GetWindowRect(item(id), &r);
    MapWindowPoints(HWND_DESKTOP, g_window, (POINT*)&r, 2);
    printRect("item", id, r);
}

/* The window's pixels as they are on the screen, bottom-up 24-bit rows. */
static void shot(const wchar_t* file) {
    RECT r;
    GetWindowRect(g_window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    int stride = (width * 3 + 3) & ~3;
    BITMAPINFOHEADER info;
    BITMAPFILEHEADER head;
    HDC screen = GetDC(NULL), memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    char* pixels = malloc((size_t)stride * height);
    FILE* out;
    ZeroMemory(&info, sizeof info);
    ZeroMemory(&head, sizeof head);
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    head.bfType = 0x4D42;
    RedrawWindow(g_window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(200);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    GetDIBits(memory, bitmap, 0, height, pixels, (BITMAPINFO*)&info, DIB_RGB_COLORS);
    head.bfOffBits = sizeof head + sizeof info;
    head.bfSize = head.bfOffBits + stride * height;
    out = _wfopen(file, L"wb");
    if (!out) fail(2, "cannot write", file);
    fwrite(&head, sizeof head, 1, out);
    fwrite(&info, sizeof info, 1, out);
    fwrite(pixels, (size_t)stride, height, out);
    fclose(out);
    free(pixels);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    say("shot\n");
}

/* Steps that act on a window need one. */
static void needWindow(const wchar_t* verb) {
    if (!g_window) fail(2, "no window for", verb);
}

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const wchar_t* verb = argv[i];
        const wchar_t* a = i + 1 < argc ? argv[i + 1] : NULL;
        const wchar_t* b = i + 2 < argc ? argv[i + 2] : NULL;
        wchar_t text[4096];
        char id8[32], text8[8192];
        if (lstrcmpW(verb, L"find") == 0 && a) {
            find(a);
            ++i;
            continue;
        }
        if (lstrcmpW(verb, L"again") == 0 && a) {
            again(a);
            ++i;
            continue;
        }
        needWindow(verb);
        if (lstrcmpW(verb, L"gone") == 0) {
            gone();
        } else if (lstrcmpW(verb, L"close") == 0) {
            PostMessageW(g_window, WM_SYSCOMMAND, SC_CLOSE, 0);
            say("closed\n");
        } else if (lstrcmpW(verb, L"rect") == 0) {
            RECT r;
            GetWindowRect(g_window, &r);
            printRect("rect", NULL, r);
        } else if (!a) {
            fail(2, "missing operand for", verb);
        } else if (lstrcmpW(verb, L"text") == 0) {
            controlText(a, text, 4096);
            toUtf8(a, id8, sizeof id8);
            toUtf8(text, text8, sizeof text8);
            say("text %s: %s\n", id8, text8);
            ++i;
        } else if (lstrcmpW(verb, L"press") == 0) {
            PostMessageW(g_window, WM_COMMAND, MAKEWPARAM(_wtoi(a), BN_CLICKED), (LPARAM)item(a));
            say("pressed\n");
            ++i;
        } else if (lstrcmpW(verb, L"enabled") == 0) {
            toUtf8(a, id8, sizeof id8);
            say("enabled %s: %d\n", id8, IsWindowEnabled(item(a)) ? 1 : 0);
            ++i;
        } else if (lstrcmpW(verb, L"position") == 0) {
            toUtf8(a, id8, sizeof id8);
            say("position %s: %d\n", id8, (int)SendMessageW(item(a), PBM_GETPOS, 0, 0));
            ++i;
        } else if (lstrcmpW(verb, L"item") == 0) {
            itemRect(a);
            ++i;
        } else if (lstrcmpW(verb, L"shot") == 0) {
            shot(a);
            ++i;
        } else if (!b) {
            fail(2, "missing operand for", verb);
        } else if (lstrcmpW(verb, L"set") == 0) {
            SetWindowTextW(item(a), b);
            say("set\n");
            i += 2;
        } else if (lstrcmpW(verb, L"waittext") == 0) {
            waitText(a, b);
            i += 2;
        } else {
            fail(2, "unknown step", verb);
        }
    }
    return 0;
}
