// The few runtime pieces the extractor uses, in place of a C runtime: the
// extractor is linked without one (no msvcrt.dll, which the first Windows 95
// releases and Windows NT 3.x do not carry, and no start-up code of its
// own), so the byte and string helpers that the code and the compiler call,
// 64-bit division, the non-local jump of platform/jump.h and the hook of an
// abstract class's empty vtable slots are defined here. Memory is the
// platform seam's (plat::AllocZeroed).
#include <cstddef>

#include "platform/jump.h"
#include "platform/platform.h"

// The loops below must stay loops: the compiler would otherwise turn a
// byte loop into a call of the very function it implements.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    size_t words = n >> 2, bytes = n & 3;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
                 : "+D"(d), "+S"(src), "+c"(words)
                 : "r"(bytes)
                 : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (d <= s || s + n <= d) return memcpy(dst, src, n);
    // The destination overlaps the source from above: copy from the end.
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n; --n, ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}

size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

int strcmp(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p && *p == *q) ++p, ++q;
    return *p - *q;
}

int strncmp(const char* a, const char* b, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (; n; --n, ++p, ++q)
        if (*p != *q || !*p) return *p - *q;
    return 0;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == static_cast<char>(c)) return const_cast<char*>(s);
        if (!*s) return nullptr;
    }
}

char* strrchr(const char* s, int c) {
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == static_cast<char>(c)) found = s;
        if (!*s) return const_cast<char*>(found);
    }
}

// 64-bit division, which the compiler calls for i386 (the meter's and the
// progress arithmetic). Quotients of 32-bit operands take the processor's
// own division; wider ones go bit by bit, 64 steps at most.
static unsigned long long DivideUnsigned(unsigned long long n, unsigned long long d, unsigned long long* rest) {
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        unsigned long a = static_cast<unsigned long>(n), b = static_cast<unsigned long>(d);
        *rest = a % b;
        return a / b;
    }
    unsigned long long q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ull << bit;
        }
    }
    *rest = r;
    return q;
}

unsigned long long __udivdi3(unsigned long long n, unsigned long long d) {
    unsigned long long r;
    return DivideUnsigned(n, d, &r);
}

unsigned long long __umoddi3(unsigned long long n, unsigned long long d) {
    unsigned long long r;
    DivideUnsigned(n, d, &r);
    return r;
}

// Signed: the quotient is truncated toward zero, the remainder takes the
// dividend's sign, as C++ defines them.
long long __divdi3(long long n, long long d) {
    unsigned long long r;
    unsigned long long q = DivideUnsigned(n < 0 ? 0 - static_cast<unsigned long long>(n) : n,
                                          d < 0 ? 0 - static_cast<unsigned long long>(d) : d, &r);
    return (n < 0) != (d < 0) ? static_cast<long long>(0 - q) : static_cast<long long>(q);
}

long long __moddi3(long long n, long long d) {
    unsigned long long r;
    DivideUnsigned(n < 0 ? 0 - static_cast<unsigned long long>(n) : n,
                   d < 0 ? 0 - static_cast<unsigned long long>(d) : d, &r);
    return n < 0 ? static_cast<long long>(0 - r) : static_cast<long long>(r);
}

// A call through an abstract class's empty vtable slot: a fault in the
// program, never a condition of the run.
void __cxa_pure_virtual() { plat::FailFast("Korvel Self-Extractor: pure virtual call"); }

}  // extern "C"

// What MS-DOS prints when the file is started there: the MS-DOS program in
// the file's header (tools/compact_pe_headers.py) prints these bytes, which
// the linker script puts first in the code section, directly behind the
// headers. '$' ends the text for MS-DOS.
__attribute__((section(".dos_message"), used)) extern const char kDosMessage[] =
    "This program cannot be run in DOS mode.\r\n$";

// korvel_setjmp(buffer) saves the callee-saved registers, the stack pointer
// the caller will have after the return and the return address, and
// returns 0. korvel_longjmp(buffer, value) restores them and resumes at that
// return address with value (1 when 0 is given) in eax, as though
// korvel_setjmp had returned a second time. Both are cdecl.
asm(R"(
    .text
    .globl _korvel_setjmp
    .def _korvel_setjmp; .scl 2; .type 32; .endef
_korvel_setjmp:
    movl 4(%esp), %eax
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal 4(%esp), %ecx
    movl %ecx, 16(%eax)
    movl (%esp), %ecx
    movl %ecx, 20(%eax)
    xorl %eax, %eax
    ret

    .globl _korvel_longjmp
    .def _korvel_longjmp; .scl 2; .type 32; .endef
_korvel_longjmp:
    movl 4(%esp), %edx
    movl 8(%esp), %eax
    testl %eax, %eax
    jnz 1f
    incl %eax
1:
    movl 0(%edx), %ebx
    movl 4(%edx), %esi
    movl 8(%edx), %edi
    movl 12(%edx), %ebp
    movl 16(%edx), %esp
    jmp *20(%edx)
)");
