/*
 * Places a window at the desktop's centre and asks the user for a folder through the shell.
 */
#include "WindowPlacement.h"

#include <shlobj.h>

#include "WideText.h"

void centreWindow(HWND window, int width, int height) {
    RECT desktop, own;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(window, &own);
    // The offset is half the leftover space: a 1920-pixel desktop and an 800-pixel window give x =
    // (1920 - 800) / 2 = 560.
    int x = desktop.left + ((desktop.right - desktop.left) - (own.right - own.left)) / 2;
    int y = desktop.top + ((desktop.bottom - desktop.top) - (own.bottom - own.top)) / 2;
    bool resize = width != 0 && height != 0;
    SetWindowPos(window, HWND_TOP, x, y, width, height, resize ? 0 : SWP_NOSIZE);
}

bool browseForFolder(HWND owner, XString& path) {
    wchar_t displayName[MAX_PATH];
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = L"Please select a folder.";
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item) return false;
    wchar_t chosen[MAX_PATH];
    bool ok = SHGetPathFromIDListW(item, chosen) != FALSE;
    // The shell's item list is freed whether or not it had a file-system path.
    CoTaskMemFree(item);
    if (ok) setFromWide(path, chosen);
    return ok;
}
