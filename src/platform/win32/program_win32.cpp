// The program a finished file starts after unpacking: process start and
// wait (the temporary folder it may run in: temp_folder_win32.cpp).
#include <windows.h>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/win32/nt_calls.h"

namespace plat {

namespace {

bool OnWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

// Room for a command line: the program's full path (the folder, 260
// characters, and the program, up to 511) and the rest of the line.
constexpr int kLineUnits = 2048;

// Appends text to out (units used so far in *n); false when it does not fit.
bool Append(WCHAR* out, int* n, const WCHAR* text) {
    for (; *text; ++text) {
        if (*n + 1 >= kLineUnits) return false;
        out[(*n)++] = *text;
    }
    out[*n] = 0;
    return true;
}

bool AppendUtf8(WCHAR* out, int* n, const char* text) {
    int32_t m = Utf8ToWide(text, reinterpret_cast<uint16_t*>(out + *n), static_cast<uint32_t>(kLineUnits - *n));
    if (m < 0) return false;
    *n += m;
    return true;
}

bool AppendAnsi(WCHAR* out, int* n, const char* text) {
    uint32_t m = AnsiToWide(text, reinterpret_cast<uint16_t*>(out + *n), static_cast<uint32_t>(kLineUnits - *n));
    if (m == 0 && *text) return false;
    *n += static_cast<int>(m);
    return true;
}

// Builds the program's application name, command line and folder in the
// wide form (the buffers hold kLineUnits each); false when they do not fit.
bool BuildLaunch(const char* folder, const char* program, const char* args, bool batch, WCHAR* app, WCHAR* line,
                 WCHAR* dir) {
    // The program's full path: the folder made absolute (a relative one is
    // taken from the current folder, as the run took it), then the program.
    char full[MAX_PATH + 1];
    DWORD f = GetFullPathNameA(folder, sizeof full, full, nullptr);
    if (f == 0 || f >= sizeof full) return false;
    if (f > 3 && full[f - 1] == '\\') full[--f] = 0;

    int na = 0, nl = 0, nd = 0;
    app[0] = line[0] = dir[0] = 0;
    if (!AppendAnsi(dir, &nd, full)) return false;
    // A batch file runs in the command interpreter of the system folder,
    // never one found through the search path. /s takes the outer quotes
    // off as they are, so the quoted path and the arguments stay exactly as
    // given; /d leaves out the interpreter's AutoRun commands.
    bool old = OnWindows9x();
    if (batch) {
        char sys[MAX_PATH + 1];
        UINT s = old ? GetWindowsDirectoryA(sys, MAX_PATH) : GetSystemDirectoryA(sys, MAX_PATH);
        if (s == 0 || s >= MAX_PATH) return false;
        const WCHAR* shell = old ? L"COMMAND.COM" : L"cmd.exe";
        if (!AppendAnsi(app, &na, sys) || !Append(app, &na, L"\\") || !Append(app, &na, shell) ||
            !Append(line, &nl, shell) || !Append(line, &nl, old ? L" /c " : L" /d /s /c \""))
            return false;
    }
    int pathAt = nl + 1;
    if (!Append(line, &nl, L"\"") || !Append(line, &nl, dir) || !Append(line, &nl, L"\\") ||
        !AppendUtf8(line, &nl, program))
        return false;
    if (!batch) {
        // The program itself is the application: the path between the quotes.
        for (int i = pathAt; i < nl; ++i) app[na++] = line[i];
        app[na] = 0;
    }
    if (!Append(line, &nl, L"\"")) return false;
    if (*args && (!Append(line, &nl, L" ") || !AppendUtf8(line, &nl, args))) return false;
    return !(batch && !old) || Append(line, &nl, L"\"");
}

bool Launch(const WCHAR* app, WCHAR* line, const WCHAR* dir, PROCESS_INFORMATION* pi) {
    if (!OnWindows9x()) {
        auto createProcess = NT_CALL(CreateProcessW);
        if (!createProcess) return false;
        STARTUPINFOW si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        return createProcess(app, line, nullptr, nullptr, FALSE, 0, nullptr, dir, &si, pi) != 0;
    }
    char* a = static_cast<char*>(LocalAlloc(LMEM_FIXED, 3 * kLineUnits));
    if (!a) return false;
    char* l = a + kLineUnits;
    char* d = l + kLineUnits;
    bool ok = WideToAnsi(reinterpret_cast<const uint16_t*>(app), a, kLineUnits, true) != 0 &&
              WideToAnsi(reinterpret_cast<const uint16_t*>(line), l, kLineUnits, true) != 0 &&
              WideToAnsi(reinterpret_cast<const uint16_t*>(dir), d, kLineUnits, true) != 0;
    if (ok) {
        STARTUPINFOA si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        ok = CreateProcessA(a, l, nullptr, nullptr, FALSE, 0, nullptr, d, &si, pi) != 0;
    }
    LocalFree(a);
    return ok;
}

}  // namespace

bool StartProgram(const char* folder, const char* program, const char* args, bool batch, bool wait,
                  uint32_t* exitCode) {
    WCHAR* app = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 3 * kLineUnits * sizeof(WCHAR)));
    if (!app) return false;
    WCHAR* line = app + kLineUnits;
    WCHAR* dir = line + kLineUnits;
    PROCESS_INFORMATION pi;
    bool ok = BuildLaunch(folder, program, args, batch, app, line, dir) && Launch(app, line, dir, &pi);
    LocalFree(app);
    if (!ok) return false;
    if (wait) {
        DWORD code = 0;
        ok = WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
        *exitCode = code;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok;
}

}  // namespace plat
