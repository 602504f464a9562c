// The seam between the extractor's core and the operating system.
//
// The core (startup, extract, decode and the plain logic of ui) reaches the
// system only through these functions. platform/win32 implements them with
// the real Win32 calls; platform/host implements them on POSIX for sfxmake
// and the unit tests, with a scripted answerer for everything a user or the
// machine would say (message boxes, volume labels, host version, code page).
//
// Every function keeps the result convention the extractor relies on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

using Handle = void*;   // a window, module, font or cursor handle; nullptr = none
using File = int32_t;   // an open file; 0 = none, kFileError = failed

inline constexpr File kFileError = -1;

// Open modes of OpenFile.
inline constexpr uint32_t kOpenReadDenyWrite = 0x20;  // OF_READ | OF_SHARE_DENY_WRITE
inline constexpr uint32_t kOpenReadDenyNone = 0x40;   // OF_READ | OF_SHARE_DENY_NONE

// Seek origins.
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCur = 1;

// ---- files -------------------------------------------------------------
File OpenFile(const char* path, uint32_t mode);              // kFileError on failure
// The extractor's own file, opened for reading as OpenFile opens with mode.
// On hosts with the wide API (the NT family) it is found by the running
// module's full UTF-16 name in its long-path form (platform/long_path.h),
// so that a path longer than 260 characters or a name the ANSI calls take
// for a device ("NUL.exe") opens the file itself. ansiPath, the ANSI name
// of ModuleFileName, serves hosts without that API (Windows 95/98) and a
// module whose wide name cannot be read. kFileError on failure.
File OpenOwnFile(const char* ansiPath, uint32_t mode);
// A new normal file, the path ANSI text or, when wide, UTF-16 (a name
// marked UTF-8, on the NT family); kFileError on failure, also when
// something of that name exists (nothing is ever created over another file).
File CreateNewFile(const void* path, bool wide);
int32_t ReadFile(File f, void* buf, uint32_t count);         // count read, -1 on failure
int32_t WriteFile(File f, const void* buf, uint32_t count);  // count written, -1 on failure
// Moves the file position; returns the new one, -1 on failure. Positions are
// 64-bit; a host that cannot reach one refuses the seek (the Windows 95
// line reaches no position of 2 GiB or more).
int64_t SeekFile(File f, int64_t offset, int origin);
void CloseFile(File f);
// Sets creation, last-access and last-write time from a DOS date and time
// taken as local time. Returns false when the date does not exist.
bool SetFileDosTime(File f, uint16_t dosDate, uint16_t dosTime);
// Sets creation, last-access and last-write time to a FILETIME (100 ns
// units since 1601-01-01, UTC). Returns false when the system refuses it.
bool SetFileUtcTime(File f, uint64_t fileTime);

// ---- paths and folders --------------------------------------------------
inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrFolder = 0x10;
inline constexpr uint32_t kAttrNormal = 0x80;
// Looks the path up. Returns true when something of that name exists; then
// *attributes (when given) receives its attributes and longName (when
// given) the name the system keeps for it, its long name also when the path
// named it by its short name (FindFirstFile's cFileName).
bool FindPath(const char* path, uint32_t* attributes, char* longName, uint32_t longNameSize);
bool CreateFolder(const char* path);                         // true when created
uint32_t DriveType(const char* root);                        // 0 unknown, 1 no root, 2+ a drive
bool VolumeLabel(const char* root, char* label, uint32_t size);  // false: no disk, unreadable
uint32_t CurrentFolder(char* buf, uint32_t size);            // length, 0 on failure
bool SetCurrentFolder(const char* path);
uint32_t WindowsFolder(char* buf, uint32_t size);            // length, 0 on failure

// ---- wide names ------------------------------------------------------------
// Entry names marked UTF-8, as UTF-16 with a NUL, on hosts with the wide API
// (the NT family); the calls and results are those of the ANSI forms above.
// Removes a file (a cut output file), the path as CreateNewFile's; true
// when removed.
bool RemoveFile(const void* path, bool wide);
bool FindPathW(const uint16_t* path, uint32_t* attributes, uint16_t* longName, uint32_t longNameSize);
bool CreateFolderW(const uint16_t* path);
// Text in the ANSI code page to UTF-16, at most size units with the NUL.
// Returns the units written without the NUL; 0 when it does not fit.
uint32_t AnsiToWide(const char* text, uint16_t* out, uint32_t size);
// UTF-16 to the ANSI code page, at most size bytes with the NUL. exact: 0
// when a character has no form of its own there (nothing stands in for it,
// no look-alike); otherwise '?' stands in. Returns the bytes written
// without the NUL; 0 when it does not fit.
uint32_t WideToAnsi(const uint16_t* text, char* out, uint32_t size, bool exact);

// ---- putting an output file in place ------------------------------------
// The path arguments are ANSI text, or UTF-16 when wide (names marked UTF-8
// on the NT family).
inline constexpr uint32_t kMoveReplace = 0x1;   // MOVEFILE_REPLACE_EXISTING
// Renames the file `from` to `to`. kMoveReplace replaces a file of that
// name (the NT family: MoveFileEx, which refuses a read-only one and one in
// use; Windows 95/98: that file is deleted, then `from` renamed). True when
// done.
bool RenameFile(const void* from, const void* to, bool wide, uint32_t how);
bool SetAttributes(const void* path, bool wide, uint32_t attributes);  // true when set

// ---- process and host ---------------------------------------------------
char* CommandLine();                                         // writable, lives for the process
uint32_t ModuleFileName(char* buf, uint32_t size);           // length, 0 on failure
uint32_t EnvVariable(const char* name, char* buf, uint32_t size);  // length; >= size: did not fit; 0: unset
uint32_t HostVersion();                                      // as GetVersion
uint32_t AnsiCodePage();
// Text conversion from the OEM to the ANSI code page, in place.
void OemToAnsi(char* text, uint32_t length);
// The next character of an ANSI string (double-byte characters span two bytes).
const char* NextChar(const char* p);
// Formats like wsprintfA ("%s", "%d", "%u", "%08lx", "%c"), never more than
// size bytes including the NUL. Returns the length written.
int FormatText(char* buf, uint32_t size, const char* format, ...);
// Starts a command line; result as WinExec (> 31 = started).
uint32_t StartCommand(const char* commandLine);
// ---- the program run after unpacking -------------------------------------
// n bytes from the system's random source (RtlGenRandom, else CryptoAPI);
// false when there is none.
bool RandomBytes(void* buf, uint32_t n);
// Milliseconds since the system started, and the process's id: what a name
// is made of where the system has no random source.
uint32_t TickCount();
uint32_t ProcessId();
void Sleep(uint32_t ms);
// The folder the system keeps for temporary files of processes that run as
// SYSTEM, where it has one (GetTempPath2: %SystemRoot%\SystemTemp, which only
// SYSTEM may enter; for any other process the user's TEMP), without a
// trailing backslash. Length, 0 where the system lacks the call.
uint32_t SystemTempFolder(char* buf, uint32_t size);
// Creates a new folder only the current user, SYSTEM and the administrators
// may open (on the NT family a protected access list, nothing inherited from
// the folder it is in), so that no other user can place a file beside what
// is unpacked there. False when it exists already or cannot be made.
bool CreatePrivateFolder(const char* path);
// Removes the folder and everything in it. Each entry is checked through an
// open handle of its own and deleted through it: a link (a junction, a
// symbolic link), also one that took the place of a folder after the folder
// was listed, is removed as a link, never followed. True when all of it is
// gone (a folder already gone counts); false when something is left, most
// often a file another process still holds open.
bool RemoveTree(const char* path);
// What RemoveTree left is removed at the next start: the system deletes it
// when it restarts where the process may ask for that (administrators), else
// the user's next logon runs the command interpreter's "rd /s /q" on it.
// False when neither could be arranged.
bool RemoveTreeLater(const char* path);
// The program's process, as CreateProgram or ShellStartProgram started it.
// thread: its first thread while it waits to run (CreateProgram), else
// nullptr; process: nullptr when the system gave none to wait for.
struct Program {
    Handle process;
    Handle thread;
};
// Error codes of the system that the start of a program tells apart.
inline constexpr uint32_t kErrorElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
inline constexpr uint32_t kErrorCancelled = 1223;         // ERROR_CANCELLED
// Creates the process of app (a full path, UTF-16) with the command line
// `line` (UTF-16) and `dir` as its current folder, with its first thread
// suspended and the system's default error mode (not the extractor's).
// Returns 0, or the system's error code (kErrorElevationRequired where the
// program's manifest or the installer detection asks for administrator
// rights, which this call cannot give).
uint32_t CreateProgram(const uint16_t* app, uint16_t* line, const uint16_t* dir, Program* program);
// Starts app with params through the shell's default verb, which asks the
// user's consent for a program that needs administrator rights; owner is
// the window in front that the consent prompt belongs to. Returns 0 with
// the process (running; no thread), or the error code (kErrorCancelled when
// the user declined).
uint32_t ShellStartProgram(const uint16_t* app, const uint16_t* params, const uint16_t* dir, Handle owner,
                           Program* program);
// A new job object of the extractor's own; nullptr where the system has none.
Handle CreateJob();
// Puts the process into the job; false when the system refuses (a process
// already in a job before Windows 8).
bool JoinJob(Handle job, Handle process);
// Lets the suspended first thread run.
void ResumeProgram(Handle thread);
// Waits, answering the extractor's window messages meanwhile, until the job
// has no process left (job given) or else until the process has ended;
// then *exitCode is the process's exit code. False when it cannot wait.
bool WaitForProgram(Handle process, Handle job, uint32_t* exitCode);
void CloseSystemHandle(Handle handle);   // a process, thread or job; nullptr: nothing
// The system folder (GetSystemDirectory): length, 0 on failure.
uint32_t SystemFolder(char* buf, uint32_t size);
// The full form of path (GetFullPathName): length, 0 on failure or when it
// does not fit.
uint32_t FullPath(const char* path, char* buf, uint32_t size);

// Reads the default value of a key under HKEY_CLASSES_ROOT; 0 on success.
long ReadClassesRootValue(const char* subKey, char* buf, int32_t* size);
bool ShiftKeyDown();

// ---- start-up -------------------------------------------------------------
// Shared system cursors.
inline constexpr uint32_t kCursorArrow = 32512;   // IDC_ARROW
inline constexpr uint32_t kCursorWait = 32514;    // IDC_WAIT
Handle SystemCursor(uint32_t which);
// The font the dialogs use under a far-east code page: pixelsAt96 pixels
// high at 96 dots per inch (14 for the dialogs' texts), scaled to the
// display's, SHIFTJIS_CHARSET, variable pitch, face "Helv". nullptr when not
// created.
Handle CreateFarEastFont(int32_t pixelsAt96 = 14);
// The system shows no critical-error or file-not-found boxes of its own.
void SetQuietErrorMode();
// A system library by name (looked up in the system folder only), an entry
// point in it, and its release. nullptr when not found.
Handle LoadSystemLibrary(const char* name);
void* LibraryEntry(Handle library, const char* name);
void FreeSystemLibrary(Handle library);
// Ends the process at once with the exit code.
[[noreturn]] void EndProcess(int exitCode);
// Stops the process at once because the program itself went wrong (never
// for bad input): what says so goes where a developer sees it.
[[noreturn]] void FailFast(const char* what);

// ---- memory -------------------------------------------------------------
void* AllocZeroed(size_t size);                              // nullptr when no memory
void Free(void* p);

// ---- user answers -------------------------------------------------------
// Message box button sets, icons and answers, with the Win32 values.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbTaskModal = 0x2000;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

int ShowMessageBox(Handle owner, const char* text, const char* caption, uint32_t type);
// Shows the given cursor (the wait cursor during a run, then the arrow).
void SetCursor(Handle cursor);

}  // namespace plat
