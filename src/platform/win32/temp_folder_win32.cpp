// The temporary folder a finished file's program may run in: random names
// and removing a folder tree.
#include <windows.h>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/win32/nt_calls.h"

namespace plat {

namespace {

bool OnWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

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

}  // namespace plat
