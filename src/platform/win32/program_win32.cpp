// The program a finished file starts after unpacking, and the temporary
// folder it may run in: random names, process start and wait, and removing
// a folder tree.
#include <windows.h>

#include "platform/long_path.h"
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

// The calls that remove a tree, in the ANSI and the wide form; one walk
// serves both (Windows 95/98 have only the ANSI calls, and the wide ones
// are looked up when the walk starts).
struct AnsiCalls {
    using Char = char;
    using FindData = WIN32_FIND_DATAA;
    decltype(&::FindFirstFileA) First = FindFirstFileA;
    decltype(&::FindNextFileA) Next = FindNextFileA;
    decltype(&::SetFileAttributesA) Attributes = SetFileAttributesA;
    decltype(&::DeleteFileA) Delete = DeleteFileA;
    decltype(&::RemoveDirectoryA) RemoveFolder = RemoveDirectoryA;
};
struct WideCalls {
    using Char = WCHAR;
    using FindData = WIN32_FIND_DATAW;
    decltype(&::FindFirstFileW) First = NT_CALL(FindFirstFileW);
    decltype(&::FindNextFileW) Next = NT_CALL(FindNextFileW);
    decltype(&::SetFileAttributesW) Attributes = NT_CALL(SetFileAttributesW);
    decltype(&::DeleteFileW) Delete = NT_CALL(DeleteFileW);
    decltype(&::RemoveDirectoryW) RemoveFolder = NT_CALL(RemoveDirectoryW);
    bool Found() const { return First && Next && Attributes && Delete && RemoveFolder; }
};

// The longest path the walk builds (the wide calls' limit in the "\\?\" form).
constexpr DWORD kTreeUnits = 32768;

// Removes what the folder path[0..length) holds, then the folder. A link
// inside it (a junction or a symbolic link, which a program run there may
// have made) is removed as a link: the walk never goes through one, so
// nothing outside the folder is touched.
template <typename Api>
bool RemoveTreeAt(const Api& api, typename Api::Char* path, DWORD length) {
    using Char = typename Api::Char;
    bool ok = true;
    if (length + 3 < kTreeUnits) {
        path[length] = '\\';
        path[length + 1] = '*';
        path[length + 2] = 0;
        typename Api::FindData found;
        HANDLE h = api.First(path, &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const Char* name = found.cFileName;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                DWORD n = 0;
                while (name[n]) ++n;
                if (length + 1 + n >= kTreeUnits) {
                    ok = false;
                    continue;
                }
                for (DWORD i = 0; i <= n; ++i) path[length + 1 + i] = name[i];
                DWORD a = found.dwFileAttributes;
                bool link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                if (!link && (a & FILE_ATTRIBUTE_READONLY)) api.Attributes(path, a & ~FILE_ATTRIBUTE_READONLY);
                if ((a & FILE_ATTRIBUTE_DIRECTORY) && !link)
                    ok = RemoveTreeAt(api, path, length + 1 + n) && ok;
                else if (a & FILE_ATTRIBUTE_DIRECTORY)
                    ok = api.RemoveFolder(path) && ok;
                else
                    ok = api.Delete(path) && ok;
            } while (api.Next(h, &found));
            FindClose(h);
        }
    }
    path[length] = 0;
    return api.RemoveFolder(path) && ok;
}

}  // namespace

bool RandomBytes(void* buf, uint32_t n) {
    // RtlGenRandom, exported by ADVAPI32 as SystemFunction036 (Windows XP
    // and later); looked up by name so that older hosts still start.
    using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
    bool ok = false;
    if (Handle lib = LoadSystemLibrary("advapi32.dll")) {
        if (auto gen = reinterpret_cast<GenRandom>(LibraryEntry(lib, "SystemFunction036")))
            ok = gen(buf, n) != 0;
        FreeSystemLibrary(lib);
    }
    return ok;
}

bool RemoveTree(const char* path) {
    if (OnWindows9x()) {
        char buf[MAX_PATH + 1];
        DWORD n = lstrlenA(path);
        if (n > MAX_PATH) return false;
        lstrcpyA(buf, path);
        // The ANSI walk stays within MAX_PATH, as the ANSI calls do.
        return RemoveTreeAt(AnsiCalls(), buf, n);
    }
    WideCalls api;
    if (!api.Found()) return false;
    WCHAR* wide = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 2 * kTreeUnits * sizeof(WCHAR)));
    if (!wide) return false;
    WCHAR* form = wide + kTreeUnits;
    bool ok = false;
    if (AnsiToWide(path, reinterpret_cast<uint16_t*>(wide), kTreeUnits) != 0) {
        uint32_t n = LongPathForm(reinterpret_cast<const uint16_t*>(wide), reinterpret_cast<uint16_t*>(form), kTreeUnits);
        if (n != 0) ok = RemoveTreeAt(api, form, n);
    }
    LocalFree(wide);
    return ok;
}

namespace {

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
