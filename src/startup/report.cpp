// Fatal errors and run abort. Every condition that ends the current activity
// is shown once in a message box and returns to the innermost recovery point
// (start-up, or the extraction run).
#include "startup/report.h"

#include "platform/platform.h"
#include "startup/catalog.h"
#include "startup/run_state.h"

#if defined(__cpp_exceptions)
void AbortRun(int code) { throw RunAbort{code}; }
#else
RecoveryPoint*& InnermostRecoveryPoint() {
    static RecoveryPoint* innermost = nullptr;
    return innermost;
}

void AbortRun(int code) {
    RecoveryPoint* point = InnermostRecoveryPoint();
    // With no recovery point there is nothing left to return to.
    if (!point) plat::EndProcess();
    std::longjmp(point->state, code);
}
#endif

void ShowFatalError(RunState& rs, const char* text) {
    plat::ShowMessageBox(rs.hMainDlg, text, kCaption, plat::kMbIconError);
    AbortRun(2);
}

void ReportHeaderCorrupt(RunState& rs) { ShowFatalError(rs, kHeaderCorruptText); }

void ReportReadError(RunState& rs, int32_t code) {
    char suffix[32];
    plat::FormatText(suffix, sizeof suffix, " <%d>", static_cast<int>(code));
    char* buf = rs.msgBuf;
    int n = plat::FormatText(buf, kMsgBufSize, GetMessageText(rs, IDS_READ_ERROR), rs.selfPath);
    plat::FormatText(buf + n, kMsgBufSize - static_cast<uint32_t>(n), "%s", suffix);
    ShowFatalError(rs, buf);
}

bool AskOkCancel(RunState& rs, const char* text) {
    return plat::ShowMessageBox(rs.hMainDlg, text, kCaption, plat::kMbOkCancel) == plat::kIdOk;
}
