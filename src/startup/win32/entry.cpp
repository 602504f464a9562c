// The extractor's process entry on Win32. The extractor has no C runtime
// and so no start-up code in front of it: the loader calls KorvelStart
// (the image's entry point, named at the link) directly. It isolates the
// command tail from the raw command line, runs the start-up sequence of the
// portable core and ends the process with its exit code.
#include <windows.h>

#include <new>

#include "base/abort.h"
#include "platform/platform.h"
#include "startup/win32/stub_config.h"
#include "base/state.h"
#include "startup/winmain.h"

namespace {

// Restricts the DLL search of every later load to the system folder, so
// that a DLL planted beside the executable (a download folder) is never
// loaded. Hosts without SetDefaultDllDirectories keep their search order;
// the extractor itself loads its one run-time library by full path.
void RestrictDllSearch() {
    using SetDirs = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDirs>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set) set(0x800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
}

}  // namespace

extern "C" [[noreturn]] void KorvelStart() {
    RestrictDllSearch();
    // The process's one RunState lives on the heap: as a global it would
    // sit, some 10 KB with fields that start nonzero, in the file's data.
    void* block = plat::AllocZeroed(sizeof(RunState));
    if (!block) ExitProcess(kExitError);
    RunState* state = new (block) RunState();
    RunState& rs = *state;
    rs.settings.cfg = StubConfig();
    char* tail = IsolateCommandTail(plat::CommandLine());
    ExitProcess(static_cast<UINT>(RunWinMain(rs, GetModuleHandleA(nullptr), tail)));
}
