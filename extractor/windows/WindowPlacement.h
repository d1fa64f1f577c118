#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

class XString;

// Centres the window on the desktop by its current size, on top of the
// z-order; when width and height are both not 0 it then takes that size
// in pixels (so a resized window sits where its old size was centred).
void centreWindow(HWND window, int width, int height);

// The shell's folder browser, rooted at the desktop. False when the user
// cancels or the chosen item has no file-system path.
bool browseForFolder(HWND owner, XString& path);
