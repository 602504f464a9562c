// The program a finished file starts after unpacking: the process's start
// (directly or through the shell), its job and the wait (the temporary
// folder it may run in: temp_folder_win32.cpp).
#include <windows.h>
#include <shellapi.h>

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

}  // namespace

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
