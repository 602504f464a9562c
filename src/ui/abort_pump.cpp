// The message pump that runs while an extraction keeps the only thread busy:
// painting and timers go through, the mouse shows the wait cursor, input is
// swallowed, and a click or key press aimed at the main dialog asks whether
// to abort.
#include <windows.h>

#include "base/catalog.h"
#include "base/messages.h"
#include "base/state.h"
#include "ui/ui_win32.h"

enum class Kind { Cursor, AbortRequest, Dropped, Dispatch };

static Kind Classify(const MSG& msg) {
    switch (msg.message) {
        case WM_SETCURSOR:
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            return Kind::Cursor;
        case WM_VKEYTOITEM:
        case WM_KEYDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            return Kind::AbortRequest;
        case WM_CHAR:
            // Only a character whose key is being released counts (bit 31).
            return (static_cast<uint32_t>(msg.lParam) & 0x80000000u) ? Kind::AbortRequest : Kind::Dropped;
        default:
            return Kind::Dispatch;
    }
}

// The question; true when the user answers Yes. No is the default.
static bool AskAbort(RunState& rs) {
    int answer = MessageBoxA(static_cast<HWND>(rs.ui.hMainDlg), GetMessageText(rs.texts, IDS_ABORT_QUERY), kCaption,
                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    return answer == IDYES;
}

bool PollAbort(RunState& rs) {
    HWND dlg = static_cast<HWND>(rs.ui.hMainDlg);
    MSG msg;
    for (;;) {
        // Closing the window during the run (the dialog's Close command,
        // dispatched here or by any other loop since the last call) asks
        // the same question; the dialog never ends under the extraction.
        if (rs.ui.closeRequested) {
            rs.ui.closeRequested = 0;
            return AskAbort(rs);
        }
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
        switch (Classify(msg)) {
            case Kind::Cursor:
                SetCursor(static_cast<HCURSOR>(rs.ui.waitCursor));
                continue;
            case Kind::Dropped:
                continue;
            case Kind::Dispatch:
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                continue;
            case Kind::AbortRequest:
                break;
        }
        // Input aimed at other windows is dropped; only the dialog and its
        // controls can ask for an abort. The triggering message is never
        // dispatched, so a click on Close asks instead of closing.
        if (!dlg || (msg.hwnd != dlg && GetParent(msg.hwnd) != dlg)) continue;
        return AskAbort(rs);
    }
}
