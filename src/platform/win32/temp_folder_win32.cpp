// The temporary folder a finished file's program may run in: random names,
// the folder made private, and removing its tree.
#include <windows.h>

#include <cstring>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/win32/nt_calls.h"

namespace plat {

namespace {

bool OnWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

// An entry point of ADVAPI32, which the extractor imports (so it is loaded),
// looked up by name where older hosts lack it; nullptr when absent.
void* AdvapiEntry(const char* name) { return LibraryEntry(GetModuleHandleA("advapi32.dll"), name); }
#define ADVAPI_CALL(type, name) reinterpret_cast<type>(AdvapiEntry(name))

// The ANSI walk of Windows 95/98, which have only the ANSI calls (and no
// links): removes what the folder path[0..length) holds, then the folder.
bool RemoveTreeAnsi(char* path, DWORD length) {
    bool ok = true;
    if (length + 3 < MAX_PATH) {
        lstrcpyA(path + length, "\\*");
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA(path, &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const char* name = found.cFileName;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                DWORD n = lstrlenA(name);
                if (length + 1 + n >= MAX_PATH) {
                    ok = false;
                    continue;
                }
                lstrcpyA(path + length + 1, name);
                DWORD a = found.dwFileAttributes;
                if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path, a & ~FILE_ATTRIBUTE_READONLY);
                if (a & FILE_ATTRIBUTE_DIRECTORY)
                    ok = RemoveTreeAnsi(path, length + 1 + n) && ok;
                else
                    ok = DeleteFileA(path) && ok;
            } while (FindNextFileA(h, &found));
            FindClose(h);
        }
    }
    path[length] = 0;
    return RemoveDirectoryA(path) && ok;
}

// NTDLL's calls on a handle (every NT): NtSetInformationFile sets a file's
// basic information (its attributes) or its disposition (deleted when its
// last handle closes), SetFileInformationByHandle of Windows Vista;
// NtQueryDirectoryFile lists the folder the handle is open on.
using SetInformation = LONG(WINAPI*)(HANDLE, ULONG_PTR* status, void* info, ULONG length, int infoClass);
using ListFolder = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, ULONG_PTR* status, void* info, ULONG length,
                                 int infoClass, BOOLEAN single, void* mask, BOOLEAN restart);
constexpr int kFileBasicInformation = 4;
constexpr int kFileNamesInformation = 12;
constexpr int kFileDispositionInformation = 13;
// A FILE_NAMES_INFORMATION record: the name (not NUL-terminated) follows.
struct NameRecord {
    ULONG next;  // offset of the next record, 0 for the last
    ULONG index;
    ULONG nameBytes;
    WCHAR name[1];
};

void* NtEntry(const char* name) { return LibraryEntry(GetModuleHandleA("ntdll.dll"), name); }

// The calls of the wide walk, looked up when it starts: every NT host has
// them (Windows 95/98 take the ANSI walk).
struct WideCalls {
    decltype(&::CreateFileW) Open = NT_CALL(CreateFileW);
    decltype(&::GetFileInformationByHandle) Info = NT_CALL(GetFileInformationByHandle);
    decltype(&::MoveFileExW) Later = NT_CALL(MoveFileExW);
    SetInformation Set = reinterpret_cast<SetInformation>(NtEntry("NtSetInformationFile"));
    ListFolder List = reinterpret_cast<ListFolder>(NtEntry("NtQueryDirectoryFile"));
    // Schedules each entry for deletion when the system restarts instead.
    bool atRestart = false;
};

// The longest path the walk builds (the wide calls' limit in the "\\?\" form).
constexpr DWORD kTreeUnits = 32768;

// Removes the entry path[0..length) and, when it is a folder, everything in
// it. The entry is opened without following a link (a junction or a
// symbolic link is opened as itself) and checked through that handle: only
// a folder that is no link is entered, and it is listed through the same
// handle, which also lets no one rename or delete it while it is held, so
// the paths of its entries lie inside it. Each entry is deleted through the
// handle it was checked by: a link swapped in for a file or folder inside
// the tree goes as a link, and nothing outside the tree is reached.
bool RemoveEntry(const WideCalls& api, WCHAR* path, DWORD length) {
    HANDLE h = api.Open(path, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;  // gone already
        // A file another process still holds is the one to schedule: by
        // its name, which needs no handle.
        return api.atRestart && api.Later(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = api.Info(h, &info) != 0;
    ULONG_PTR status[2];
    if (ok && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
        path[length] = '\\';
        union {
            NameRecord first;
            BYTE bytes[1024];
        } list;
        for (BOOLEAN restart = TRUE; api.List(h, nullptr, nullptr, nullptr, status, &list, sizeof list,
                                              kFileNamesInformation, FALSE, nullptr, restart) >= 0;
             restart = FALSE) {
            for (const BYTE* at = list.bytes;;) {
                auto record = reinterpret_cast<const NameRecord*>(at);
                const WCHAR* name = record->name;
                DWORD n = record->nameBytes / sizeof(WCHAR);
                if (length + 1 + n >= kTreeUnits) {
                    ok = false;
                } else if (!(name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.')))) {
                    for (DWORD i = 0; i < n; ++i) path[length + 1 + i] = name[i];
                    path[length + 1 + n] = 0;
                    ok = RemoveEntry(api, path, length + 1 + n) && ok;
                }
                if (!record->next) break;
                at += record->next;
            }
        }
        path[length] = 0;
    }
    if (api.atRestart) {
        ok = api.Later(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) && ok;
    } else {
        // A read-only file or folder refuses to be deleted: its attributes
        // are cleared first (the times, left zero, stay as they are).
        struct {
            LARGE_INTEGER times[4];
            DWORD attributes;
        } basic = {};
        basic.attributes = FILE_ATTRIBUTE_NORMAL;
        api.Set(h, status, &basic, sizeof basic, kFileBasicInformation);
        BOOLEAN doDelete = TRUE;
        ok = api.Set(h, status, &doDelete, sizeof doDelete, kFileDispositionInformation) >= 0 && ok;
    }
    CloseHandle(h);
    return ok;
}

// Walks the tree of the folder path (ANSI) in its wide long-path form.
bool WalkWide(const char* path, bool atRestart) {
    WideCalls api;
    api.atRestart = atRestart;
    WCHAR* wide = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 2 * kTreeUnits * sizeof(WCHAR)));
    if (!wide) return false;
    WCHAR* form = wide + kTreeUnits;
    bool ok = false;
    if (AnsiToWide(path, reinterpret_cast<uint16_t*>(wide), kTreeUnits) != 0) {
        uint32_t n = LongPathForm(reinterpret_cast<const uint16_t*>(wide), reinterpret_cast<uint16_t*>(form), kTreeUnits);
        if (n != 0) ok = RemoveEntry(api, form, n);
    }
    LocalFree(wide);
    if (atRestart && !ok) {
        // Not allowed to schedule it for the restart (only administrators
        // are): the user's next logon removes it, through the command
        // interpreter of the system folder, named by its full path. The
        // folder's path holds no '"' (no Windows name does), so the quotes
        // around it hold. The value is named after the folder (KSX and its
        // digits), so that the folders of several runs keep one each.
        using CreateKey = LONG(WINAPI*)(HKEY, LPCSTR, PHKEY);
        using SetValue = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
        using CloseKey = LONG(WINAPI*)(HKEY);
        auto createKey = ADVAPI_CALL(CreateKey, "RegCreateKeyA");
        auto setValue = ADVAPI_CALL(SetValue, "RegSetValueExA");
        auto closeKey = ADVAPI_CALL(CloseKey, "RegCloseKey");
        char system[MAX_PATH + 1];
        char line[2 * MAX_PATH + 40];
        UINT s = GetSystemDirectoryA(system, MAX_PATH);
        HKEY key;
        if (createKey && setValue && closeKey && s != 0 && s < MAX_PATH &&
            createKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", &key) == 0) {
            int length = FormatText(line, sizeof line, "%s\\cmd.exe /d /c rd /s /q \"%s\"", system, path);
            ok = setValue(key, strrchr(path, '\\') + 1, 0, REG_SZ, reinterpret_cast<const BYTE*>(line), length + 1) == 0;
            closeKey(key);
        }
    }
    return ok;
}

}  // namespace

bool RandomBytes(void* buf, uint32_t n) {
    // RtlGenRandom, exported by ADVAPI32 as SystemFunction036 (Windows XP
    // and later), else CryptoAPI's generator (Windows 95 OSR2, NT 4 and
    // later with it); looked up by name so that older hosts still start.
    using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
    if (auto gen = ADVAPI_CALL(GenRandom, "SystemFunction036")) return gen(buf, n) != 0;
    using Acquire = BOOL(WINAPI*)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
    using Generate = BOOL(WINAPI*)(HCRYPTPROV, DWORD, BYTE*);
    using Release = BOOL(WINAPI*)(HCRYPTPROV, DWORD);
    auto acquire = ADVAPI_CALL(Acquire, "CryptAcquireContextA");
    auto generate = ADVAPI_CALL(Generate, "CryptGenRandom");
    auto release = ADVAPI_CALL(Release, "CryptReleaseContext");
    HCRYPTPROV provider;
    if (!acquire || !generate || !release || !acquire(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return false;
    bool ok = generate(provider, n, static_cast<BYTE*>(buf)) != 0;
    release(provider, 0);
    return ok;
}

uint32_t TickCount() { return GetTickCount(); }
uint32_t ProcessId() { return GetCurrentProcessId(); }
void Sleep(uint32_t ms) { ::Sleep(ms); }

uint32_t SystemTempFolder(char* buf, uint32_t size) {
    // Windows 11 and Server 2022 (GetTempPath2A, declared by newer headers).
    auto tempPath2 = reinterpret_cast<decltype(&::GetTempPathA)>(KernelEntry("GetTempPath2A"));
    uint32_t n = tempPath2 ? tempPath2(size, buf) : 0;
    if (n - 1 < size - 1 && buf[n - 1] == '\\') buf[--n] = 0;
    return n;
}

bool CreatePrivateFolder(const char* path) {
    // Full access for the user's own account (taken from the process's
    // token), SYSTEM and the administrators, passed on to everything made
    // inside, and nothing inherited (P): under a folder every user may write
    // to, such as the Windows folder's TEMP of a process run as SYSTEM, no
    // one else can add a file (a DLL the program would load) or change one.
    // Hosts before Windows 2000 lack the calls and get the folder as before.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    using OpenToken = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using TokenInfo = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    using SidText = BOOL(WINAPI*)(PSID, LPSTR*);
    using Descriptor = BOOL(WINAPI*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
    auto openToken = ADVAPI_CALL(OpenToken, "OpenProcessToken");
    auto tokenInfo = ADVAPI_CALL(TokenInfo, "GetTokenInformation");
    auto sidText = ADVAPI_CALL(SidText, "ConvertSidToStringSidA");
    auto descriptor = ADVAPI_CALL(Descriptor, "ConvertStringSecurityDescriptorToSecurityDescriptorA");
    HANDLE token;
    if (openToken && tokenInfo && sidText && descriptor &&
        openToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY, &token)) {
        union {
            TOKEN_USER user;
            BYTE bytes[128];
        } owner;
        DWORD got;
        char* sid;
        if (tokenInfo(token, TokenUser, &owner, sizeof owner, &got) && sidText(owner.user.User.Sid, &sid)) {
            char text[160];
            FormatText(text, sizeof text, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)", sid);
            LocalFree(sid);
            descriptor(text, 1 /* SDDL_REVISION_1 */, &sa.lpSecurityDescriptor, nullptr);
        }
        CloseHandle(token);
    }
    bool ok = CreateDirectoryA(path, sa.lpSecurityDescriptor ? &sa : nullptr) != 0;
    LocalFree(sa.lpSecurityDescriptor);
    return ok;
}

bool RemoveTree(const char* path) {
    if (OnWindows9x()) {
        char buf[MAX_PATH + 1];
        DWORD n = lstrlenA(path);
        if (n > MAX_PATH) return false;
        lstrcpyA(buf, path);
        // The ANSI walk stays within MAX_PATH, as the ANSI calls do.
        return RemoveTreeAnsi(buf, n);
    }
    return WalkWide(path, false);
}

bool RemoveTreeLater(const char* path) { return !OnWindows9x() && WalkWide(path, true); }

}  // namespace plat
