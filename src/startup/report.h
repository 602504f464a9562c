// Fatal errors and run abort: the recovery points, the operation that
// returns to the innermost of them (AbortRun), and the reporting operations
// built on it.
//
// Built with C++ exceptions (the host tools and tests), an abort is the
// exception RunAbort. Built without them (the extractor, which must not
// carry the exception runtime), a recovery point saves the processor state
// with setjmp and an abort returns there with longjmp: nothing between the
// two may own anything that needs releasing (a destructor would not run),
// and no abort may cross a Win32 callback.
#pragma once
#include <cstdint>

#if !defined(__cpp_exceptions)
#include <csetjmp>
#endif

struct RunState;

// Carries the abort code to the innermost recovery point: 1 = Cancel at an
// overwrite question; 2 = an error was reported or the user refused or aborted.
struct RunAbort {
    int code;
};

[[noreturn]] void AbortRun(int code);

#if defined(__cpp_exceptions)
// Runs body() as a recovery point: 0 when it returned, else the abort code.
template <class Body>
int RunRecoverable(Body&& body) {
    try {
        body();
        return 0;
    } catch (const RunAbort& abort) {
        return abort.code;
    }
}
#else
struct RecoveryPoint {
    std::jmp_buf state;
    RecoveryPoint* outer;
};
// The innermost active recovery point (one thread).
RecoveryPoint*& InnermostRecoveryPoint();

template <class Body>
int RunRecoverable(Body&& body) {
    RecoveryPoint point;
    point.outer = InnermostRecoveryPoint();
    InnermostRecoveryPoint() = &point;
    int code = setjmp(point.state);
    if (code == 0) body();
    InnermostRecoveryPoint() = point.outer;
    return code;
}
#endif
// Shows text in an error box owned by the main dialog (when it exists), then
// aborts with code 2.
[[noreturn]] void ShowFatalError(RunState& rs, const char* text);
[[noreturn]] void ReportHeaderCorrupt(RunState& rs);
// "Error reading <selfPath>. ..." followed by " <code>".
[[noreturn]] void ReportReadError(RunState& rs, int32_t code);
// An OK/Cancel question; true for OK.
bool AskOkCancel(RunState& rs, const char* text);
