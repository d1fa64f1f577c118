/* The setup program of the self-extractor's end-to-end tests: writes
 * probe.txt in its working directory with that directory and each argument
 * as it arrived (UTF-8, one "cwd: " line, then one "arg: " line per
 * argument), and exits with the code given as its first argument, 7 when
 * there is none.
 *
 * "setup_probe CODE hold FILE" also leaves a process behind that keeps FILE
 * open without delete sharing, so that the extractor's cleanup meets a file
 * in use: the holder writes holding.txt once FILE is open, and closes FILE,
 * removes holding.txt and ends when release.txt appears. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static void writeLine(FILE* out, const char* label, const wchar_t* text) {
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
    fprintf(out, "%s%s\n", label, n > 0 ? utf8 : "?");
}

static int exists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static int holdFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    FILE* flag;
    if (file == INVALID_HANDLE_VALUE) return 3;
    flag = _wfopen(L"holding.txt", L"wb");
    if (flag) fclose(flag);
    while (!exists(L"release.txt")) Sleep(20);
    CloseHandle(file);
    DeleteFileW(L"holding.txt");
    return 0;
}

/* Starts "this program 0 holding FILE" and waits until it holds FILE. */
static int startHolder(const wchar_t* path) {
    wchar_t self[MAX_PATH + 1], line[3 * MAX_PATH];
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    DWORD code;
    if (!GetModuleFileNameW(NULL, self, MAX_PATH)) return 0;
    swprintf(line, sizeof line / sizeof line[0], L"\"%ls\" 0 holding \"%ls\"", self, path);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) return 0;
    CloseHandle(info.hThread);
    while (!exists(L"holding.txt")) {
        if (GetExitCodeProcess(info.hProcess, &code) && code != STILL_ACTIVE) break;
        Sleep(20);
    }
    CloseHandle(info.hProcess);
    return exists(L"holding.txt");
}

int wmain(int argc, wchar_t** argv) {
    wchar_t cwd[MAX_PATH + 1];
    FILE* out;
    if (argc == 4 && wcscmp(argv[2], L"holding") == 0) return holdFile(argv[3]);
    if (argc == 4 && wcscmp(argv[2], L"hold") == 0 && !startHolder(argv[3])) return 98;
    out = _wfopen(L"probe.txt", L"wb");
    if (!out) return 99;
    if (!GetCurrentDirectoryW(sizeof cwd / sizeof cwd[0], cwd)) cwd[0] = 0;
    writeLine(out, "cwd: ", cwd);
    for (int i = 1; i < argc; ++i) writeLine(out, "arg: ", argv[i]);
    fclose(out);
    return argc > 1 ? _wtoi(argv[1]) : 7;
}
