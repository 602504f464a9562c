// Reporting: the boxes that end the current activity (base/report.h).
#include "base/report.h"

#include "base/catalog.h"
#include "base/path_text.h"
#include "base/state.h"
#include "platform/platform.h"

void ShowFatalError(RunState& rs, const char* text) {
    plat::ShowMessageBox(rs.ui.hMainDlg, text, kCaption, plat::kMbIconError);
    AbortRun(kAbortError);
}

void ReportWithName(RunState& rs, uint32_t message, const char* name) {
    char shown[kReadableNameSize];
    plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, message), ReadableName(shown, name));
    ShowFatalError(rs, rs.texts.msgBuf);
}

void ReportHeaderCorrupt(RunState& rs) { ShowFatalError(rs, kHeaderCorruptText); }

void ReportReadError(RunState& rs, ReadErrorCode code) {
    char suffix[32];
    plat::FormatText(suffix, sizeof suffix, " <%d>", static_cast<int>(code));
    char* buf = rs.texts.msgBuf;
    // The file read is the .ZIP when the archive lies beside the extractor.
    char beside[kSiblingNameSize];
    const char* read = rs.archive.selfPath;
    if (rs.archive.beside) {
        SiblingFileName(read, ".ZIP", beside);
        read = beside;
    }
    int n = plat::FormatText(buf, kMsgBufSize, GetMessageText(rs.texts, IDS_READ_ERROR), read);
    plat::FormatText(buf + n, kMsgBufSize - static_cast<uint32_t>(n), "%s", suffix);
    ShowFatalError(rs, buf);
}

bool AskOkCancel(RunState& rs, const char* text) {
    return plat::ShowMessageBox(rs.ui.hMainDlg, text, kCaption, plat::kMbOkCancel) == plat::kIdOk;
}

bool AskRetryCancel(RunState& rs, const char* text) {
    return plat::ShowMessageBox(rs.ui.hMainDlg, text, kCaption, plat::kMbRetryCancel) == plat::kIdRetry;
}
