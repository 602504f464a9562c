// The platform seam on Win32: each function is a thin wrapper around the
// system call the extractor relies on, with the same result convention.
#include <windows.h>
// winuser.h maps OemToAnsi onto OemToCharA; the seam's own name must stay.
#undef OemToAnsi

#include <cstdarg>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/win32/nt_calls.h"

namespace plat {

void* KernelEntry(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

static HFILE ToHfile(File f) { return static_cast<HFILE>(f); }

File OpenFile(const char* path, uint32_t mode) {
    return static_cast<File>(_lopen(path, static_cast<int>(mode)));
}

File OpenOwnFile(const char* ansiPath, uint32_t mode) {
    // High bit of the version: Windows 95/98, whose wide calls do nothing.
    if (GetVersion() & 0x80000000u) return OpenFile(ansiPath, mode);
    // A wide path holds at most 32,767 characters; the long form adds
    // "\\?\UNC\" (8) in place of the share's "\\" (2).
    constexpr DWORD kUnits = 32768;
    constexpr uint32_t kFormUnits = kUnits + 8;
    auto moduleName = NT_CALL(GetModuleFileNameW);
    auto createFile = NT_CALL(CreateFileW);
    WCHAR* name = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (kUnits + kFormUnits) * sizeof(WCHAR)));
    if (!name || !moduleName || !createFile) {
        LocalFree(name);
        return OpenFile(ansiPath, mode);
    }
    WCHAR* form = name + kUnits;
    DWORD n = moduleName(nullptr, name, kUnits);
    if (n == 0 || n >= kUnits ||
        LongPathForm(reinterpret_cast<const uint16_t*>(name), reinterpret_cast<uint16_t*>(form), kFormUnits) == 0) {
        LocalFree(name);
        return OpenFile(ansiPath, mode);
    }
    // The sharing of _lopen's modes: deny write, or deny nothing.
    DWORD share = mode == kOpenReadDenyNone ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    // The handle is one _lread, SetFilePointer and _lclose take, as _lopen's.
    HANDLE h = createFile(form, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(name);
    return h == INVALID_HANDLE_VALUE ? kFileError : static_cast<File>(reinterpret_cast<intptr_t>(h));
}

int32_t ReadFile(File f, void* buf, uint32_t count) {
    UINT n = _lread(ToHfile(f), buf, count);
    return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<int32_t>(n);
}

int32_t WriteFile(File f, const void* buf, uint32_t count) {
    UINT n = _lwrite(ToHfile(f), static_cast<LPCCH>(buf), count);
    return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<int32_t>(n);
}

int64_t SeekFile(File f, int64_t offset, int origin) {
    // The handle of _lopen and CreateFile is a file handle. The high dword makes
    // the seek 64-bit on every host; the Windows 95 line takes only a high
    // dword that extends the low one's sign, so it refuses any position of
    // 2 GiB or more, as its FAT file systems hold nothing there anyway.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(f));
    LONG high = static_cast<LONG>(offset >> 32);
    // A low dword of all ones is also a position; only the error code
    // tells, so an error left from an earlier call must not count.
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(h, static_cast<LONG>(offset), &high, static_cast<DWORD>(origin));
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    int64_t at = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
    return at < 0 ? -1 : at;
}

void CloseFile(File f) { _lclose(ToHfile(f)); }

bool SetFileDosTime(File f, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    if (!LocalFileTimeToFileTime(&local, &utc)) return false;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(f));
    return SetFileTime(h, &utc, &utc, &utc) != 0;
}

bool SetFileUtcTime(File f, uint64_t fileTime) {
    FILETIME utc = {static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(f));
    return SetFileTime(h, &utc, &utc, &utc) != 0;
}

bool FindPath(const char* path, uint32_t* attributes, char* longName, uint32_t longNameSize) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (attributes) *attributes = fd.dwFileAttributes;
    if (longName && longNameSize) lstrcpynA(longName, fd.cFileName, static_cast<int>(longNameSize));
    FindClose(h);
    return true;
}

bool CreateFolder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

static LPCWSTR Wide(const uint16_t* p) { return reinterpret_cast<LPCWSTR>(p); }

// The calls that take a path in either form: the ANSI one, or the wide one
// of the NT family looked up by name. Both forms take the same arguments.
static void* PathCall(void* ansi, const char* wideName, bool wide) { return wide ? KernelEntry(wideName) : ansi; }
#define PATH_CALL(name, wide) \
    reinterpret_cast<decltype(&::name##W)>(PathCall(reinterpret_cast<void*>(&::name##A), #name "W", wide))

File CreateNewFile(const void* path, bool wide) {
    // Made new (CREATE_NEW): an existing file is never truncated. The handle
    // is one _lwrite, _lclose and SetFileTime take.
    auto createFile = PATH_CALL(CreateFile, wide);
    HANDLE h = createFile ? createFile(static_cast<LPCWSTR>(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
                          : INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE ? kFileError : static_cast<File>(reinterpret_cast<intptr_t>(h));
}

bool RemoveFile(const void* path, bool wide) {
    auto deleteFile = PATH_CALL(DeleteFile, wide);
    return deleteFile && deleteFile(static_cast<LPCWSTR>(path)) != 0;
}

bool FindPathW(const uint16_t* path, uint32_t* attributes, uint16_t* longName, uint32_t longNameSize) {
    // As FindPath: the folder's own entry for the name, with its long name.
    auto findFirst = NT_CALL(FindFirstFileW);
    WIN32_FIND_DATAW fd;
    HANDLE h = findFirst ? findFirst(Wide(path), &fd) : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    if (attributes) *attributes = fd.dwFileAttributes;
    for (uint32_t i = 0; i < longNameSize && (longName[i] = fd.cFileName[i]) != 0; ++i) {
    }
    return true;
}

bool RenameFile(const void* from, const void* to, bool wide, uint32_t how) {
    if (GetVersion() & 0x80000000u) {
        // Windows 95/98: MoveFileEx does nothing there. A file replaced is
        // deleted first.
        if (how & kMoveReplace) DeleteFileA(static_cast<LPCSTR>(to));
        return MoveFileA(static_cast<LPCSTR>(from), static_cast<LPCSTR>(to)) != 0;
    }
    auto move = reinterpret_cast<decltype(&::MoveFileExW)>(KernelEntry(wide ? "MoveFileExW" : "MoveFileExA"));
    return move && move(static_cast<LPCWSTR>(from), static_cast<LPCWSTR>(to), how) != 0;
}

bool SetAttributes(const void* path, bool wide, uint32_t attributes) {
    auto set = PATH_CALL(SetFileAttributes, wide);
    return set && set(static_cast<LPCWSTR>(path), attributes) != 0;
}

bool CreateFolderW(const uint16_t* path) {
    auto createFolder = NT_CALL(CreateDirectoryW);
    return createFolder && createFolder(Wide(path), nullptr) != 0;
}

uint32_t AnsiToWide(const char* text, uint16_t* out, uint32_t size) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(out), static_cast<int>(size));
    return n > 0 ? static_cast<uint32_t>(n - 1) : 0;
}

uint32_t WideToAnsi(const uint16_t* text, char* out, uint32_t size, bool exact) {
    BOOL usedDefault = FALSE;
    // No best-fit look-alikes: a fullwidth solidus must not become a '\'.
    // Hosts before Windows 2000 know no such flag and fail with it; they
    // convert without it and the round trip below catches any look-alike.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Wide(text), -1, out, static_cast<int>(size), "?",
                                exact ? &usedDefault : nullptr);
    if (n <= 0 && GetLastError() == ERROR_INVALID_FLAGS)
        n = WideCharToMultiByte(CP_ACP, 0, Wide(text), -1, out, static_cast<int>(size), "?",
                                exact ? &usedDefault : nullptr);
    if (n <= 0) {
        if (size) out[0] = 0;
        return 0;
    }
    if (exact) {
        if (usedDefault) return 0;
        // Back to UTF-16: a character converted to a look-alike comes back
        // as another character.
        WCHAR back[MAX_PATH + 1];
        int m = MultiByteToWideChar(CP_ACP, 0, out, -1, back, MAX_PATH + 1);
        if (m <= 0) return 0;
        for (int i = 0; i < m; ++i)
            if (back[i] != text[i]) return 0;
    }
    return static_cast<uint32_t>(n - 1);
}

uint32_t DriveType(const char* root) { return GetDriveTypeA(root); }

bool VolumeLabel(const char* root, char* label, uint32_t size) {
    return GetVolumeInformationA(root, label, size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

uint32_t CurrentFolder(char* buf, uint32_t size) { return GetCurrentDirectoryA(size, buf); }
bool SetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }
uint32_t WindowsFolder(char* buf, uint32_t size) { return GetWindowsDirectoryA(buf, size); }

char* CommandLine() { return GetCommandLineA(); }

uint32_t ModuleFileName(char* buf, uint32_t size) {
    if (size == 0) return 0;
    // Older hosts leave a path that fills the buffer without its NUL; the
    // result is always terminated, cut at the buffer's end.
    DWORD n = GetModuleFileNameA(GetModuleHandleA(nullptr), buf, size);
    if (n >= size) n = size - 1;
    buf[n] = 0;
    return n;
}

uint32_t EnvVariable(const char* name, char* buf, uint32_t size) {
    return GetEnvironmentVariableA(name, buf, size);
}

// The wrappers the code calls from many places stay functions of their own
// (KORVEL_SHARED): the link-time optimiser would otherwise copy each into
// every caller, and each copy calls through the import's address, which
// costs a base relocation; a call of the one copy costs none.
#define KORVEL_SHARED __attribute__((noinline))

KORVEL_SHARED uint32_t HostVersion() { return GetVersion(); }
uint32_t AnsiCodePage() { return GetACP(); }

void OemToAnsi(char* text, uint32_t length) { OemToCharBuffA(text, text, length); }

KORVEL_SHARED const char* NextChar(const char* p) { return CharNextA(p); }

int FormatText(char* buf, uint32_t size, const char* format, ...) {
    if (size == 0) return 0;
    // wvsprintfA writes at most 1024 bytes; format there, then copy what fits.
    char tmp[1025];
    va_list ap;
    va_start(ap, format);
    int n = wvsprintfA(tmp, format, ap);
    va_end(ap);
    if (n < 0) n = 0;
    if (n > 1024) n = 1024;
    if (static_cast<uint32_t>(n) >= size) n = static_cast<int>(size) - 1;
    CopyMemory(buf, tmp, n);
    buf[n] = 0;
    return n;
}

uint32_t StartCommand(const char* commandLine) { return WinExec(commandLine, SW_SHOWNORMAL); }

long ReadClassesRootValue(const char* subKey, char* buf, int32_t* size) {
    LONG cb = *size;
    LONG r = RegQueryValueA(HKEY_CLASSES_ROOT, subKey, buf, &cb);
    *size = cb;
    return r;
}

bool ShiftKeyDown() { return GetKeyState(VK_SHIFT) < 0; }

Handle SystemCursor(uint32_t which) { return LoadCursorA(nullptr, MAKEINTRESOURCEA(which)); }

Handle CreateFarEastFont(int32_t pixelsAt96) {
    LOGFONTA lf;
    ZeroMemory(&lf, sizeof lf);
    // Scaled to the display's dots per inch: the dialogs are DPI-aware, so
    // Windows scales nothing for them.
    int dpi = 96;
    if (HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
        dpi = GetDeviceCaps(display, LOGPIXELSY);
        DeleteDC(display);
    }
    lf.lfHeight = pixelsAt96 * dpi / 96;
    lf.lfCharSet = SHIFTJIS_CHARSET;                      // for all five code pages alike
    lf.lfClipPrecision = CLIP_LH_ANGLES | CLIP_STROKE_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = VARIABLE_PITCH;
    lstrcpyA(lf.lfFaceName, "Helv");
    return CreateFontIndirectA(&lf);
}

void SetQuietErrorMode() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

Handle LoadSystemLibrary(const char* name) {
    // By full path in the system folder, so that a DLL of the same name
    // beside the executable (a download folder) is never the one loaded.
    char path[MAX_PATH + 1];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + 1 + lstrlenA(name) >= MAX_PATH) return nullptr;
    path[n] = '\\';
    lstrcpyA(path + n + 1, name);
    return LoadLibraryA(path);
}

void* LibraryEntry(Handle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSystemLibrary(Handle library) { FreeLibrary(static_cast<HMODULE>(library)); }

void EndProcess(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

void FailFast(const char* what) { FatalAppExitA(0, what); ExitProcess(3); }

void* AllocZeroed(size_t size) { return LocalAlloc(LMEM_ZEROINIT, size); }
KORVEL_SHARED void Free(void* p) { LocalFree(p); }

KORVEL_SHARED int ShowMessageBox(Handle owner, const char* text, const char* caption, uint32_t type) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

void SetCursor(Handle cursor) { ::SetCursor(static_cast<HCURSOR>(cursor)); }

}  // namespace plat
