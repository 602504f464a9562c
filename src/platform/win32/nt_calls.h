// The wide (UTF-16) calls of KERNEL32 that the extractor makes on the
// Windows NT family only. Windows 95 and 98 do not implement them, and the
// file is to start there, so none of them is imported: NT_CALL(Name) looks
// Name up in KERNEL32 at run time and gives a pointer of Name's own type,
// or nullptr where the host lacks it (the caller then fails as the call
// would). tools/stub_imports.txt lists what the extractor does import.
#pragma once
#include <windows.h>

namespace plat {

// The address of KERNEL32's function `name`, or nullptr.
void* KernelEntry(const char* name);

}  // namespace plat

#define NT_CALL(name) reinterpret_cast<decltype(&::name)>(::plat::KernelEntry(#name))
