// Fatal errors and run abort: the one exception (RunAbort), the operation
// that raises it, and the reporting operations built on it.
#pragma once
#include <cstdint>

struct RunState;

// Carries the abort code to the innermost recovery point: 1 = Cancel at an
// overwrite question; 2 = an error was reported or the user refused or aborted.
struct RunAbort {
    int code;
};

[[noreturn]] void AbortRun(int code);
// Shows text in an error box owned by the main dialog (when it exists), then
// aborts with code 2.
[[noreturn]] void ShowFatalError(RunState& rs, const char* text);
[[noreturn]] void ReportHeaderCorrupt(RunState& rs);
// "Error reading <selfPath>. ..." followed by " <code>".
[[noreturn]] void ReportReadError(RunState& rs, int32_t code);
// An OK/Cancel question; true for OK.
bool AskOkCancel(RunState& rs, const char* text);
