// The Windows self-extractor: a hidden owner window, then the extractor's
// core, then the message loop when a dialog left one to run.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include "WindowsUi.h"
#include "platform/DllSearchPath.h"
#include "platform/FilePaths.h"
#include "resource.h"
#include "startup/ProgramRun.h"
#include "startup/Startup.h"
#include "text/XString.h"

namespace {

LRESULT CALLBACK hiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_EXIT) {
            DestroyWindow(window);
            return 0;
        }
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The dialogs' progress bars are a common control. comctl32 is no
// KnownDLL: imported, it would be loaded before the entry point, and with
// it what its start-up loads (uxtheme.dll), by a search that begins in the
// program's folder. Loaded here, once the search is limited, its name still
// leads to the common controls 6 of the program's manifest.
void initCommonControls() {
    using InitCommonControlsExCall = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    HMODULE library = LoadLibraryW(L"comctl32.dll");
    auto init = reinterpret_cast<InitCommonControlsExCall>(reinterpret_cast<void*>(
        library ? GetProcAddress(library, "InitCommonControlsEx") : nullptr));
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    if (init) init(&controls);
}

bool registerWindowClass(HINSTANCE instance, const char* className) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = hiddenWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = "AUTOEXPAND";
    windowClass.lpszClassName = className;
    return RegisterClassExA(&windowClass) != 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // Before anything can make the system load a DLL by name: the program
    // is typically run from a download folder, where a planted DLL must
    // never be taken for the system's.
    qv::useSystemDllsOnly();
    ProgramRun run(OptionSet::Windows);
    WindowsUi ui(run.settings);
    initCommonControls();

    char windowTitle[101] = {};
    char windowClass[101] = {};
    LoadStringA(instance, IDS_WINDOW_TITLE, windowTitle, sizeof windowTitle - 1);
    LoadStringA(instance, IDS_WINDOW_CLASS, windowClass, sizeof windowClass - 1);
    registerWindowClass(instance, windowClass);

    HWND hidden =
        CreateWindowExA(0, windowClass, windowTitle, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hidden) {
        run.runLog.writeText("Failed to create Window.");
        return finishRun(run, false, false);
    }
    XString programPath;
    getModulePath(programPath);
    const Started started = InitInstance(run, ui, hidden, programPath, commandLine);
    if (started == Started::Failed) return finishRun(run, false, false);
    if (started == Started::Done) return finishRun(run, true, false);

    run.runLog.write("Initialization finished.\r\n");
    run.runLog.reopen(1);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return finishRun(run, true, true);
}
