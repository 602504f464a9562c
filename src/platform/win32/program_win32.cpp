// The program a finished file starts after unpacking, and the temporary
// folder it may run in: random names, the process's start (directly or
// through the shell), its job and the wait, and removing a folder tree.
#include <windows.h>
#include <shellapi.h>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/win32/nt_calls.h"

namespace plat {

namespace {

bool OnWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

// The ANSI command line's room on Windows 95/98, as the wide one's above the seam.
constexpr uint32_t kAnsiLine = 2048;
// How often the wait reads a job's count of processes.
constexpr DWORD kJobPollMs = 100;

// The error of the failed call; never 0, which would read as success.
uint32_t ErrorCode() {
    DWORD e = GetLastError();
    return e ? e : ERROR_GEN_FAILURE;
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

uint32_t CreateProgram(const uint16_t* app, uint16_t* line, const uint16_t* dir, Program* program) {
    // Suspended, so that the program can join a job before it runs; with
    // the system's default error mode, not the extractor's quiet one, so
    // that the program's own "DLL not found" and disk boxes show.
    constexpr DWORD kFlags = CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE;
    PROCESS_INFORMATION pi;
    BOOL ok = FALSE;
    if (!OnWindows9x()) {
        if (auto createProcess = NT_CALL(CreateProcessW)) {
            STARTUPINFOW si;
            ZeroMemory(&si, sizeof si);
            si.cb = sizeof si;
            ok = createProcess(reinterpret_cast<LPCWSTR>(app), reinterpret_cast<LPWSTR>(line), nullptr, nullptr,
                               FALSE, kFlags, nullptr, reinterpret_cast<LPCWSTR>(dir), &si, &pi);
        }
    } else if (char* a = static_cast<char*>(LocalAlloc(LMEM_FIXED, 3 * kAnsiLine))) {
        char* l = a + kAnsiLine;
        char* d = l + kAnsiLine;
        if (WideToAnsi(app, a, kAnsiLine, true) != 0 && WideToAnsi(line, l, kAnsiLine, true) != 0 &&
            WideToAnsi(dir, d, kAnsiLine, true) != 0) {
            STARTUPINFOA si;
            ZeroMemory(&si, sizeof si);
            si.cb = sizeof si;
            ok = CreateProcessA(a, l, nullptr, nullptr, FALSE, kFlags, nullptr, d, &si, &pi);
        }
        LocalFree(a);
    }
    if (!ok) return ErrorCode();
    program->process = pi.hProcess;
    program->thread = pi.hThread;
    return 0;
}

uint32_t ShellStartProgram(const uint16_t* app, const uint16_t* params, const uint16_t* dir, Handle owner,
                           Program* program) {
    // SHELL32 is loaded already (start-up loads it for the folder browser).
    using Execute = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    Handle shell = LoadSystemLibrary("shell32.dll");
    auto execute = shell ? reinterpret_cast<Execute>(LibraryEntry(shell, "ShellExecuteExW")) : nullptr;
    if (!execute) return ERROR_CALL_NOT_IMPLEMENTED;
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    // The process handle is kept for the wait; errors are the extractor's
    // to report, with no box of the shell's own.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = static_cast<HWND>(owner);
    info.lpFile = reinterpret_cast<LPCWSTR>(app);
    info.lpParameters = reinterpret_cast<LPCWSTR>(params);
    info.lpDirectory = reinterpret_cast<LPCWSTR>(dir);
    info.nShow = SW_SHOWNORMAL;
    if (!execute(&info)) return ErrorCode();
    program->process = info.hProcess;
    program->thread = nullptr;
    return 0;
}

Handle CreateJob() {
    // Job objects came with Windows 2000.
    auto create = NT_CALL(CreateJobObjectW);
    return create ? create(nullptr, nullptr) : nullptr;
}

bool JoinJob(Handle job, Handle process) {
    auto assign = NT_CALL(AssignProcessToJobObject);
    return assign && assign(job, process);
}

void ResumeProgram(Handle thread) { ResumeThread(thread); }

bool WaitForProgram(Handle process, Handle job, uint32_t* exitCode) {
    // A job object is not signalled when its processes end: its count of
    // active processes is read every kJobPollMs. Without a job (or where the
    // count cannot be read) the wait is for the program's own process.
    auto query = job ? NT_CALL(QueryInformationJobObject) : nullptr;
    HANDLE h = process;
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(query ? 0 : 1, &h, FALSE, query ? kJobPollMs : INFINITE, QS_ALLINPUT);
        if (r == WAIT_FAILED) return false;
        if (query) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
            if (!query(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
                query = nullptr;
            else if (info.ActiveProcesses == 0)
                break;
        } else if (r == WAIT_OBJECT_0) {
            break;
        }
        // The extractor's own windows keep answering while it waits.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    DWORD code = 0;
    bool ok = GetExitCodeProcess(process, &code) != 0;
    *exitCode = code;
    return ok;
}

void CloseSystemHandle(Handle handle) {
    if (handle) CloseHandle(handle);
}

uint32_t SystemFolder(char* buf, uint32_t size) {
    UINT n = GetSystemDirectoryA(buf, size);
    return n < size ? n : 0;
}

uint32_t FullPath(const char* path, char* buf, uint32_t size) {
    DWORD n = GetFullPathNameA(path, size, buf, nullptr);
    return n < size ? n : 0;
}

}  // namespace plat
