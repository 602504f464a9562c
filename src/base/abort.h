// Run abort: the recovery points and the one operation that returns to the
// innermost of them.
//
// Start-up and extraction have no error returns. A condition that ends the
// current activity is reported once (base/report.h) and AbortRun returns to
// the innermost recovery point with a code. There are two recovery points:
// the start-up's (startup/winmain.cpp) and the run's (ExtractAll), plus the
// Unzip command's own, which keeps aborts inside the dialog procedure.
//
// Every build, the extractor and the host tools alike, returns with
// setjmp/longjmp (the extractor with a pair of its own, platform/jump.h):
// nothing between a recovery point and an abort may own anything that
// needs releasing (no destructor runs on the way), and no
// abort may cross a platform callback (a window or dialog procedure, a run
// event). A CallbackScope marks such a callback; an abort raised inside one
// whose recovery point lies outside it stops the process loudly instead of
// unwinding through the platform's frames.
#pragma once
#include "platform/jump.h"

// What a recovery point receives. 0 is never raised: it is what
// RunRecoverable returns when the body completed.
enum AbortCode : int {
    kAbortCancelled = 1,  // Cancel at an overwrite question
    kAbortError = 2,      // an error was reported (its box has been shown)
    kAbortStopped = 3,    // the user confirmed the abort question or refused a disk
};

// The process's exit code, for a script that starts the extractor: how the
// last thing it did ended. RunState::exitCode holds it (base/state.h).
enum ExitCode : int {
    kExitDone = 0,     // the run completed, or the dialog closed without one, or -info
    kExitStopped = 1,  // the user stopped: the start-up question, a cancel, an abort, a refused disk
    kExitError = 2,    // an error box was shown (start-up refusals included)
};

// The exit code of a run or start-up that ended with code (0: completed).
inline int ExitCodeFor(int code) {
    if (code == 0) return kExitDone;
    return code == kAbortError ? kExitError : kExitStopped;
}

struct RecoveryPoint {
    plat::JumpBuffer state;
    RecoveryPoint* outer = nullptr;
    int callbackDepth = 0;
    volatile int code = 0;   // written by AbortRun after setjmp returned
};

// Links the point in as the innermost one, and unlinks it again.
void EnterRecoveryPoint(RecoveryPoint& point);
void LeaveRecoveryPoint(RecoveryPoint& point);

[[noreturn]] void AbortRun(AbortCode code);

// Runs body() under a recovery point: 0 when it returned, else the abort code.
template <class Body>
int RunRecoverable(Body&& body) {
    RecoveryPoint point;
    // Unlinks the point however the body ends: returned, aborted, or (host
    // tools only) left by a C++ exception of the tool's own.
    struct Link {
        RecoveryPoint& p;
        explicit Link(RecoveryPoint& point) : p(point) { EnterRecoveryPoint(p); }
        ~Link() { LeaveRecoveryPoint(p); }
    } link(point);
    if (KORVEL_SETJMP(point.state) == 0) body();
    return point.code;
}

// Marks a platform callback for as long as it runs.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};
