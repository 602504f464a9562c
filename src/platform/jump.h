// The non-local return the recovery points use (base/abort.h).
//
// The host builds take the C library's setjmp and longjmp. The extractor
// carries no C runtime and brings its own pair (platform/win32/runtime.cpp),
// which keeps what the i386 calling convention asks a callee to preserve:
// ebx, esi, edi, ebp, the stack pointer and the return address. Both are
// used the same way: KORVEL_SETJMP(buffer) returns 0 when the buffer was
// filled, and the value handed to KORVEL_LONGJMP (never 0) when a jump
// came back to it; the frame that called KORVEL_SETJMP must still be live.
#pragma once

#if defined(KORVEL_OWN_RUNTIME)

namespace plat {
struct JumpBuffer {
    unsigned long saved[6];  // ebx, esi, edi, ebp, esp after the return, return address
};
}  // namespace plat

extern "C" __attribute__((returns_twice)) int korvel_setjmp(plat::JumpBuffer* buffer);
extern "C" [[noreturn]] void korvel_longjmp(plat::JumpBuffer* buffer, int value);

#define KORVEL_SETJMP(buffer) korvel_setjmp(&(buffer))
#define KORVEL_LONGJMP(buffer, value) korvel_longjmp(&(buffer), (value))

#else

#include <csetjmp>

namespace plat {
using JumpBuffer = std::jmp_buf;
}  // namespace plat

#define KORVEL_SETJMP(buffer) setjmp(buffer)
#define KORVEL_LONGJMP(buffer, value) std::longjmp((buffer), (value))

#endif
