// The main dialog: names the file, proposes the folder, runs the extraction
// inside its Unzip command and reports the result; and the hooks through
// which a run shows its progress there.
#include <windows.h>

#include <cstring>

#include "extract/extract.h"
#include "extract/paths.h"
#include "base/catalog.h"
#include "base/launch.h"
#include "base/messages.h"
#include "base/report.h"
#include "base/state.h"
#include "ui/archiver_logic.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_text_logic.h"
#include "ui/folder_logic.h"
#include "ui/meter_logic.h"
#include "ui/question_logic.h"
#include "ui/ui.h"
#include "extract/run_events.h"
#include "ui/ui_win32.h"

RunState* DialogState(HWND hwnd) {
    return reinterpret_cast<RunState*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

void CenterOnScreen(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

static HFONT FarEastFont(const RunState& rs) {
    return rs.ui.farEastFont ? static_cast<HFONT>(rs.ui.farEastFontHandle) : nullptr;
}

static void SetStatus(HWND dlg, const char* text) { SetDlgItemTextA(dlg, IDC_STATUS, text); }

static int Box(HWND owner, const char* text, UINT type) {
    return MessageBoxA(owner, text, kCaption, type);
}

void ShowHelpBox(RunState& rs) {
    char text[kHelpTextSize];
    FormatHelpText(rs, text, sizeof text);
    Box(static_cast<HWND>(rs.ui.hMainDlg), text, MB_OK);
}

// "Unzipping <name>" in the status line, a long name shortened in its
// middle to the line's width in the line's own font: on one line, the
// start of the text and the end of the name always show.
static void ShowUnzippingStatus(RunState& rs) {
    char full[kStatusTextSize];
    char text[kStatusTextSize];
    uint32_t nameAt = FormatUnzippingText(rs.texts, rs.entry, full, sizeof full);
    if (rs.ui.meterShown || !rs.ui.hMainDlg) return;
    HWND dlg = static_cast<HWND>(rs.ui.hMainDlg);
    HWND status = GetDlgItem(dlg, IDC_STATUS);
    HDC hdc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (status && hdc) {
        HGDIOBJ previous = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageA(status, WM_GETFONT, 0, 0)));
        RECT client;
        GetClientRect(status, &client);
        FitTextMiddle(full, nameAt, client.right, MeasureText, hdc, text, sizeof text);
        if (previous) SelectObject(hdc, previous);
    } else {
        CopyText(text, full, sizeof text);
    }
    if (hdc) DeleteDC(hdc);
    SetStatus(dlg, text);
    InvalidateRect(GetDlgItem(dlg, IDC_STATUS), nullptr, FALSE);
}

static void UpdateMeter(RunState& rs, uint16_t position) {
    if (!rs.ui.hMainDlg) return;
    HWND dlg = static_cast<HWND>(rs.ui.hMainDlg);
    HWND meter = GetDlgItem(dlg, IDC_METER);
    if (rs.ui.meterShown) SendMessageA(meter, MTM_SETPOS, position, 0);
    InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(dlg);
}

// The dialog watching a run: the status line, the meter and the abort
// question of the pump (abort_pump.cpp). The status line names the entry
// being written, drawn at most every kStatusRepaintMs: an entry that starts
// sooner after the last drawing is drawn while its data is written, once
// that time has passed, and not at all when it ends before (the next one
// is named instead). The first entry of a run is always named, and before
// a question covers the dialog the line catches up.
class DialogWatcher final : public RunEvents {
public:
    explicit DialogWatcher(RunState& rs) : rs_(rs) {}

private:
    void ShowStatusWhenDue(bool now) {
        if (!statusPending_) return;
        if (!now && !StatusRepaintDue(pacer_, GetTickCount())) return;
        statusPending_ = false;
        ShowUnzippingStatus(rs_);
    }
    void OnBusy(bool busy) override { plat::SetCursor(busy ? rs_.ui.waitCursor : rs_.ui.arrowCursor); }
    void OnEntryStarted(const char*) override {
        statusPending_ = true;
        ShowStatusWhenDue(false);
    }
    void OnMeterMoved(uint16_t position) override { UpdateMeter(rs_, position); }
    bool OnAbortWanted() override {
        ShowStatusWhenDue(false);
        return PollAbort(rs_);
    }
    // Before the question covers the dialog, the status line and the meter
    // catch up.
    OverwriteAnswer OnAskOverwrite(const OverwriteQuestion& q) override {
        ShowStatusWhenDue(true);
        if (rs_.ui.meterShown) UpdateMeter(rs_, q.meterPosition);
        return AskOverwriteBox(rs_.ui.hMainDlg, q);
    }
    DiskAnswer OnAskForDisk(const DiskRequest& r) override { return AskForDiskBox(rs_.ui.hMainDlg, r); }

    RunState& rs_;
    StatusPacer pacer_;
    bool statusPending_ = false;
};

HFONT FitFarEastFont(HWND control, const char* text, UINT format) {
    HDC hdc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HFONT chosen = nullptr;
    if (control && hdc) {
        RECT room;
        GetClientRect(control, &room);
        for (int32_t pixels = 14; pixels >= 11 && !chosen; --pixels) {
            HFONT font = static_cast<HFONT>(plat::CreateFarEastFont(pixels));
            if (!font) break;
            HGDIOBJ original = SelectObject(hdc, font);
            RECT needed = {0, 0, room.right, 0};
            DrawTextA(hdc, text, -1, &needed, DT_CALCRECT | DT_NOPREFIX | format);
            SelectObject(hdc, original);
            if (needed.bottom <= room.bottom || pixels == 11)
                chosen = font;
            else
                DeleteObject(font);
        }
        if (chosen) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
    }
    if (hdc) DeleteDC(hdc);
    return chosen;
}

// The file's own icon (the publisher's, where sfxmake put one in) in the
// title bar and in the task switcher: a dialog has none of its own. The
// system draws the small one from it.
static void SetDialogIcon(HWND hwnd, HINSTANCE instance) {
    SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconA(instance, MAKEINTRESOURCEA(1))));
}

static void OnInitDialog(HWND hwnd, RunState& rs) {
    if (HFONT font = FarEastFont(rs)) SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SetDialogIcon(hwnd, static_cast<HINSTANCE>(rs.ui.hInstance));
    CenterOnScreen(hwnd);
    if (!rs.ui.pSHBrowseForFolder || !rs.ui.pSHGetMalloc || !rs.ui.pSHGetPathFromIDList || !rs.ui.browseAvailable)
        DestroyWindow(GetDlgItem(hwnd, IDC_BROWSE));
    SendDlgItemMessageA(hwnd, IDC_OVERWRITE, BM_SETCHECK, rs.settings.overwriteAll ? BST_CHECKED : BST_UNCHECKED, 0);
    ShowWindow(GetDlgItem(hwnd, IDC_METER), SW_HIDE);
    rs.progress.inRun = 0;

    char text[kDialogTextSize];
    FormatIntroText(rs, text, sizeof text);
    SetDlgItemTextA(hwnd, IDC_INTRO, text);
    if (FarEastFont(rs)) {
        rs.ui.introFontHandle = FitFarEastFont(GetDlgItem(hwnd, IDC_INTRO), text, DT_WORDBREAK);
        // One line of Latin letters with descenders and a double-byte
        // character (code page 932's 表) stands for any status text.
        rs.ui.statusFontHandle = FitFarEastFont(GetDlgItem(hwnd, IDC_STATUS), "Unzipping gy\x95\x5c", DT_SINGLELINE);
    }
    FormatWindowTitle(rs, text, sizeof text);
    SetWindowTextA(hwnd, text);

    SendDlgItemMessageA(hwnd, IDC_FOLDER, EM_LIMITTEXT, kPathSize - 1, 0);
    PrepareTargetFolder(rs);
    SetDlgItemTextA(hwnd, IDC_FOLDER, rs.settings.targetFolder);
    rs.ui.hMainDlg = hwnd;
    SetStatus(hwnd, "");
    if (rs.settings.autoMode) PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
}

// Decides how the coming run shows its progress: the meter from the start,
// or the status line with a timer that may bring up the meter later.
static void PrepareMeter(HWND hwnd, RunState& rs) {
    HWND meter = GetDlgItem(hwnd, IDC_METER);
    rs.ui.meterShown = 0;
    if (!meter) return;
    SendMessageA(meter, MTM_SETPOS, 0, 0);
    SendMessageA(meter, MTM_SETRANGE, 100, 0);
    rs.ui.timerId = 0;
    if (!MeterShownAtOnce(rs.settings.cfg)) rs.ui.timerId = SetTimer(hwnd, IDT_METER, kMeterDelayMs, nullptr);
    if (rs.ui.timerId == 0) {
        if (HWND status = GetDlgItem(hwnd, IDC_STATUS)) ShowWindow(status, SW_HIDE);
        ShowWindow(meter, SW_SHOW);
        rs.ui.meterShown = 1;
    }
}

static void Repaint(RunState& rs) {
    HWND dlg = static_cast<HWND>(rs.ui.hMainDlg);
    InvalidateRect(dlg, nullptr, FALSE);
    UpdateWindow(dlg);
}

// The run and its report; called once the folder and password are settled.
static void UnzipAndReport(HWND hwnd, RunState& rs) {
    PrepareMeter(hwnd, rs);
    rs.ui.closeRequested = 0;
    DialogWatcher watcher(rs);
    rs.events = &watcher;
    int result = RunExtraction(rs);
    rs.events = nullptr;

    if (rs.ui.timerId) KillTimer(hwnd, IDT_METER);
    rs.ui.timerId = 0;
    HWND meter = GetDlgItem(hwnd, IDC_METER);
    SendMessageA(meter, MTM_SETPOS, 100, 0);
    Repaint(rs);
    if (meter && rs.ui.meterShown) ShowWindow(meter, SW_HIDE);
    Repaint(rs);
    SetStatus(hwnd, "");

    HWND dlg = static_cast<HWND>(rs.ui.hMainDlg);
    if (result != 0) {
        // The error (or the user's cancel or abort) has already been shown.
        SetStatus(dlg, GetMessageText(rs.texts, IDS_ABORTED));
        EndDialog(hwnd, 1);
        return;
    }
    char text[kDialogTextSize];
    FormatDoneText(rs.texts, rs.progress, text, sizeof text);
    SetStatus(dlg, text);
    bool run = (rs.settings.cfg->sfxFlags & SFX_RUN_PROGRAM) != 0;
    if (!rs.settings.autoMode) Box(dlg, text, MB_OK);
    // A file with a program to run after unpacking starts it after the
    // first completed run, while the dialog is the window in front (a
    // consent prompt for administrator rights belongs to it), and ends its
    // dialog; start-up then waits for the program.
    if (run) LaunchRunProgram(rs, dlg);
    if (run || rs.settings.autoMode) PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
}

static INT_PTR OnUnzip(HWND hwnd, RunState& rs) {
    // A run is never started inside another one.
    if (rs.progress.inRun) return FALSE;
    SendMessageA(hwnd, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(hwnd, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(hwnd, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    HWND unzip = GetDlgItem(hwnd, IDOK);
    // A clicked Unzip button holds the focus. Disabled with it, it would
    // leave no control with the focus: key presses would then reach the
    // dialog as system keys, which the pump lets through, and no key could
    // ask to abort the run. The focus goes to Close, the default button now.
    if (GetFocus() == unzip)
        SendMessageA(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwnd, IDCANCEL)), TRUE);
    EnableWindow(unzip, FALSE);
    rs.settings.overwriteAll = SendDlgItemMessageA(hwnd, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    GetDlgItemTextA(hwnd, IDC_FOLDER, rs.settings.targetFolder, kPathSize);

    if (rs.settings.targetFolder[0] == 0) {
        Box(hwnd, GetMessageText(rs.texts, IDS_NO_FOLDER), MB_ICONERROR);
    } else if (HasUnsupportedChars(rs.settings.targetFolder)) {
        Box(hwnd, kUnsupportedFolderChars, MB_ICONERROR);
    } else {
        SetStatus(hwnd, "");
        if (!AskPassword(rs, hwnd)) {
            EnableWindow(unzip, TRUE);
            return TRUE;
        }
        // Closed while the password was asked for (a WM_CLOSE from another
        // program reaches the dialog behind the password box): the dialog
        // is ending, and no run starts behind a window that is gone.
        if (rs.ui.closeRequested) return TRUE;
        UnzipAndReport(hwnd, rs);
    }
    EnableWindow(unzip, TRUE);
    return FALSE;
}

static INT_PTR OnCommand(HWND hwnd, RunState& rs, WPARAM command) {
    if (rs.progress.inRun) {
        // During a run clicks and keys never reach the dialog (the pump
        // turns them into the abort question), but closing the window does:
        // the close box, Alt+F4, Close on the system menu or the taskbar and
        // WM_CLOSE from another program all arrive here as IDCANCEL. Ending
        // the dialog now would hide it while files go on being written; the
        // pump asks whether to abort instead. No other command may start
        // anything under the running extraction either.
        if (command == IDCANCEL) rs.ui.closeRequested = 1;
        return TRUE;
    }
    // The whole wParam is compared, so only BN_CLICKED (code 0) matches;
    // the folder box's notifications carry other codes and are ignored.
    switch (command) {
        case IDOK:
        {
            // No abort may leave this callback: it has its own recovery
            // point. ExtractAll recovers from the run's own aborts; what
            // remains are aborts raised while the password dialog is
            // prepared (no memory, damaged template), whose box has already
            // been shown. Like every other fatal error outside a run, they
            // end the process with the error's exit code (2) and nothing
            // more is shown; the password is wiped first.
            INT_PTR handled = FALSE;
            if (int code = RunRecoverable([&] { handled = OnUnzip(hwnd, rs); })) {
                ForgetPassword(rs.settings);
                RemoveTempFolder(rs.settings);
                ExitProcess(static_cast<UINT>(ExitCodeFor(code)));
            }
            return handled;
        }
        case IDCANCEL:
            rs.ui.closeRequested = 1;
            EndDialog(hwnd, 1);
            return TRUE;
        case IDC_HELP_BUTTON:
            ShowHelpBox(rs);
            return FALSE;
        case IDC_ABOUT: {
            char text[kAboutTextSize];
            FormatAboutText(rs, text, sizeof text);
            Box(hwnd, text, MB_OK);
            return FALSE;
        }
        case IDC_RUN_ARCHIVER:
            if (RunArchiver(rs)) EndDialog(hwnd, 1);
            return FALSE;
        case IDC_BROWSE:
            BrowseForFolder(rs);
            return FALSE;
        default:
            return FALSE;
    }
}

static INT_PTR OnTimer(HWND hwnd, RunState& rs, WPARAM id) {
    // While a message box of the dialog is up the tick is left for later.
    if (id != IDT_METER || GetLastActivePopup(hwnd) != hwnd) return FALSE;
    HWND meter = GetDlgItem(hwnd, IDC_METER);
    if (rs.ui.timerId) KillTimer(hwnd, IDT_METER);
    rs.ui.timerId = 0;
    if (!meter || !MeterDueOnTick(rs.settings, rs.progress)) return FALSE;
    if (HWND status = GetDlgItem(hwnd, IDC_STATUS)) ShowWindow(status, SW_HIDE);
    rs.ui.meterShown = 1;
    ShowWindow(meter, SW_SHOW);
    InvalidateRect(meter, nullptr, FALSE);
    return FALSE;
}

INT_PTR CALLBACK MainDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CallbackScope scope;
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        RunState* rs = reinterpret_cast<RunState*>(lParam);
        // The meter paints the current entry's name; it finds the state in
        // its user data.
        SetWindowLongPtrA(GetDlgItem(hwnd, IDC_METER), GWLP_USERDATA, lParam);
        OnInitDialog(hwnd, *rs);
        return TRUE;
    }
    // Messages before WM_INITDIALOG (the dialog manager's own WM_SETFONT)
    // find no state and change nothing.
    RunState* rs = DialogState(hwnd);
    if (!rs) return FALSE;
    switch (message) {
        case WM_SETFONT:
            if (HFONT font = FarEastFont(*rs)) {
                WPARAM f = reinterpret_cast<WPARAM>(font);
                if (HWND intro = GetDlgItem(hwnd, IDC_INTRO)) SendMessageA(intro, WM_SETFONT, f, TRUE);
                if (HWND status = GetDlgItem(hwnd, IDC_STATUS)) SendMessageA(status, WM_SETFONT, f, TRUE);
            }
            return FALSE;
        case WM_COMMAND:
            return OnCommand(hwnd, *rs, wParam);
        case WM_TIMER:
            return OnTimer(hwnd, *rs, wParam);
        default:
            return FALSE;
    }
}

void RunMainDialog(RunState& rs) {
    // Start-up has copied the IDD_MAIN template into rs.ui.mainTemplate (1024
    // bytes, zeros behind the template); without it there is no dialog.
    if (!rs.ui.mainTemplate) return;
    // The dialog gets the RunState as its init parameter: its procedure
    // keeps it in DWLP_USER, so no global is needed.
    DialogBoxIndirectParamA(static_cast<HINSTANCE>(rs.ui.hInstance),
                            static_cast<LPCDLGTEMPLATEA>(rs.ui.mainTemplate), nullptr, MainDlgProc,
                            reinterpret_cast<LPARAM>(&rs));
}
