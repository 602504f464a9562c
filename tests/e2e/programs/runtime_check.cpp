// The extractor's runtime pieces (src/platform/win32/runtime.cpp), linked as
// the extractor links them (no C runtime), each checked against what the
// compiler computes itself: the byte and string helpers against plain
// loops, 64-bit division against quotients folded at compile time, and the
// non-local jump by what survives it. Prints "FAIL what" for each fault and
// exits with the number of faults (0: all held).
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/jump.h"
#include "platform/platform.h"

namespace plat {
void FailFast(const char*) { ExitProcess(99); }
}  // namespace plat

namespace {

int gFaults = 0;

void Out(const char* s) {
    DWORD n;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s, lstrlenA(s), &n, nullptr);
}

void Check(bool ok, const char* what) {
    if (ok) return;
    Out("FAIL ");
    Out(what);
    Out("\n");
    ++gFaults;
}

// Every length from 0 to 70 at every alignment of source and target, with
// guard bytes around the target.
void CheckCopies() {
    unsigned char src[96], dst[96];
    for (int i = 0; i < 96; ++i) src[i] = static_cast<unsigned char>(i * 7 + 3);
    bool copy = true, set = true;
    for (size_t len = 0; len <= 70; ++len)
        for (int so = 0; so < 4; ++so)
            for (int d = 0; d < 4; ++d) {
                for (int i = 0; i < 96; ++i) dst[i] = 0xEE;
                copy &= memcpy(dst + d, src + so, len) == dst + d;
                for (int i = 0; i < 96; ++i)
                    copy &= dst[i] == ((i >= d && i < d + static_cast<int>(len)) ? src[so + i - d] : 0xEE);
                set &= memset(dst + d, 0x1AB, len) == dst + d;
                for (int i = 0; i < 96; ++i)
                    set &= dst[i] == ((i >= d && i < d + static_cast<int>(len)) ? 0xAB : 0xEE);
            }
    Check(copy, "memcpy: bytes, guards or result");
    Check(set, "memset: bytes, guards or result");

    // Overlap in both directions, and none.
    bool move = true;
    for (size_t len = 0; len <= 40; ++len)
        for (int shift = -6; shift <= 6; ++shift) {
            unsigned char buf[64], want[64];
            for (int i = 0; i < 64; ++i) buf[i] = want[i] = static_cast<unsigned char>(i + 1);
            unsigned char* from = buf + 12;
            unsigned char* to = buf + 12 + shift;
            unsigned char tmp[64];
            for (size_t i = 0; i < len; ++i) tmp[i] = from[i];
            for (size_t i = 0; i < len; ++i) want[12 + shift + i] = tmp[i];
            move &= memmove(to, from, len) == to;
            for (int i = 0; i < 64; ++i) move &= buf[i] == want[i];
        }
    Check(move, "memmove: overlapping copies");
}

int Sign(int v) { return (v > 0) - (v < 0); }

void CheckCompares() {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int sign;
    };
    static const Case kMem[] = {
        {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1}, {"abc", "abc", 3, 0}, {"abX", "abY", 2, 0},
        {"\x80", "\x01", 1, 1}, {"x", "y", 0, 0},
    };
    for (const Case& c : kMem) Check(Sign(memcmp(c.a, c.b, c.n)) == c.sign, "memcmp sign");
    static const Case kStr[] = {
        {"", "", 0, 0}, {"a", "", 0, 1}, {"", "a", 0, -1}, {"abc", "abd", 0, -1}, {"\x80", "a", 0, 1},
        {"same", "same", 0, 0},
    };
    for (const Case& c : kStr) Check(Sign(strcmp(c.a, c.b)) == c.sign, "strcmp sign");
    static const Case kStrN[] = {
        {"abcX", "abcY", 3, 0}, {"abcX", "abcY", 4, -1}, {"ab", "abc", 3, -1}, {"ab", "ab", 9, 0},
        {"\x80z", "\x7fz", 2, 1}, {"a", "b", 0, 0},
    };
    for (const Case& c : kStrN) Check(Sign(strncmp(c.a, c.b, c.n)) == c.sign, "strncmp sign");

    const char* s = "hello";
    Check(strlen("") == 0 && strlen(s) == 5, "strlen");
    Check(strchr(s, 'l') == s + 2 && strchr(s, 'z') == nullptr && strchr(s, 0) == s + 5, "strchr");
    Check(strrchr(s, 'l') == s + 3 && strrchr(s, 'z') == nullptr && strrchr(s, 0) == s + 5, "strrchr");
}

// Each row's quotient and remainder are folded by the compiler; the
// program's own division runs on the volatile copies.
#define UROW(n, d) {n, d, (n) / (d), (n) % (d)}
#define SROW(n, d) {n, d, (n) / (d), (n) % (d)}

void CheckDivision() {
    struct U {
        unsigned long long n, d, q, r;
    };
    static constexpr U kUnsigned[] = {
        UROW(0ull, 1ull),
        UROW(7ull, 3ull),
        UROW(0xFFFFFFFFull, 1ull),
        UROW(0x100000000ull, 2ull),
        UROW(0xFFFFFFFFFFFFFFFFull, 3ull),
        UROW(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFull),
        UROW(123456789012345678ull, 1000ull),
        UROW(5ull, 0x100000001ull),
        UROW(0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull),
        UROW(0xFEDCBA9876543210ull, 0x123456789ull),
    };
    for (const U& c : kUnsigned) {
        volatile unsigned long long n = c.n, d = c.d;
        Check(n / d == c.q && n % d == c.r, "unsigned 64-bit division");
    }
    struct S {
        long long n, d, q, r;
    };
    static constexpr S kSigned[] = {
        SROW(-7ll, 2ll),
        SROW(7ll, -2ll),
        SROW(-7ll, -2ll),
        SROW(-9223372036854775807ll - 1, 1ll),
        SROW(-9223372036854775807ll, -1ll),
        SROW(-1ll, 9223372036854775807ll),
        SROW(-123456789012345678ll, 1000ll),
        SROW(123456789012345678ll, -4294967297ll),
    };
    for (const S& c : kSigned) {
        volatile long long n = c.n, d = c.d;
        Check(n / d == c.q && n % d == c.r, "signed 64-bit division");
    }
}

plat::JumpBuffer gJump;

__attribute__((noinline)) void JumpFromDepth(int depth, int value) {
    volatile char room[256];
    room[depth & 255] = static_cast<char>(depth);
    if (depth < 0) return;
    if (depth == 0) KORVEL_LONGJMP(gJump, value);
    JumpFromDepth(depth - 1, value + room[depth & 255] - depth);
}

}  // namespace

// A jump buffer and the registers seen after the jump, at fixed addresses
// for the assembly below.
extern "C" {
plat::JumpBuffer gRegisterJump;
unsigned long gRegisters[5];
}

namespace {

// Loads known values into the registers a callee must keep (ebx, esi, edi,
// ebp), saves them with korvel_setjmp, sets them to garbage and jumps back;
// then records what they hold and the value the jump delivered.
__attribute__((noinline)) void RegistersAcrossJump() {
    asm volatile(
        "pushl %%ebx\n\tpushl %%esi\n\tpushl %%edi\n\tpushl %%ebp\n\t"
        "movl $0x11111111, %%ebx\n\tmovl $0x22222222, %%esi\n\t"
        "movl $0x33333333, %%edi\n\tmovl $0x44444444, %%ebp\n\t"
        "pushl $_gRegisterJump\n\tcall _korvel_setjmp\n\taddl $4, %%esp\n\t"
        "testl %%eax, %%eax\n\tjnz 1f\n\t"
        "movl $0x5a5a5a5a, %%ebx\n\tmovl $0x5a5a5a5a, %%esi\n\t"
        "movl $0x5a5a5a5a, %%edi\n\tmovl $0x5a5a5a5a, %%ebp\n\t"
        "pushl $5\n\tpushl $_gRegisterJump\n\tcall _korvel_longjmp\n"
        "1:\n\t"
        "movl %%ebx, _gRegisters\n\tmovl %%esi, _gRegisters+4\n\t"
        "movl %%edi, _gRegisters+8\n\tmovl %%ebp, _gRegisters+12\n\tmovl %%eax, _gRegisters+16\n\t"
        "popl %%ebp\n\tpopl %%edi\n\tpopl %%esi\n\tpopl %%ebx"
        :
        :
        : "eax", "ecx", "edx", "memory", "cc");
}

void CheckJumps() {
    volatile int stage = 0;
    int got = KORVEL_SETJMP(gJump);
    if (got == 0) {
        stage = 1;
        JumpFromDepth(30, 7);
    }
    Check(got == 7 && stage == 1, "longjmp from a deep call: value or locals");

    got = KORVEL_SETJMP(gJump);
    if (got == 0) KORVEL_LONGJMP(gJump, 0);
    Check(got == 1, "longjmp with 0 gives 1");

    // The stack pointer comes back each time: a leak would overflow the
    // stack long before the end.
    volatile int rounds = 0;
    if (KORVEL_SETJMP(gJump) < 200000) {
        rounds = rounds + 1;
        if (rounds <= 200000) JumpFromDepth(3, rounds);
    }
    Check(rounds == 200000, "200000 jumps back to one point");

    RegistersAcrossJump();
    Check(gRegisters[0] == 0x11111111 && gRegisters[1] == 0x22222222 && gRegisters[2] == 0x33333333 &&
              gRegisters[3] == 0x44444444 && gRegisters[4] == 5,
          "ebx, esi, edi and ebp restored by the jump");
}

}  // namespace

extern "C" void CheckStart() {
    CheckCopies();
    CheckCompares();
    CheckDivision();
    CheckJumps();
    if (gFaults == 0) Out("runtime_check: all held\n");
    ExitProcess(static_cast<UINT>(gFaults));
}
