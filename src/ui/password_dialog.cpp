// The password dialog, shown before a run when a password is wanted.
#include <windows.h>

#include <cstring>

#include "base/buffers.h"
#include "base/catalog.h"
#include "base/messages.h"
#include "base/report.h"
#include "base/abort.h"
#include "base/state.h"
#include "ui/dialog_ids.h"
#include "ui/password_logic.h"
#include "ui/ui.h"
#include "ui/ui_win32.h"

// The password box is read into this buffer with room for 254 characters.
static constexpr int kPasswordBufSize = 256;

// On the NT family the dialog is a Unicode window, so that the box holds
// what was typed in any script: AES entries take it as UTF-8. Windows 95 and
// 98 do not implement USER32's wide calls, and the file is to start there:
// they are looked up at run time, on NT only. Without them the dialog is the
// ANSI one, and its text is converted through the code page.
template <typename Call>
static Call WideCall(const char* name) {
    if (plat::HostVersion() & 0x80000000u) return nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("USER32.dll"), name)));
}

// The password box keeps what was typed in its own buffer until the dialog is
// destroyed, and the system does not clear freed memory. Before the dialog
// ends, the text is overwritten in place with as many '*' as it has
// characters (the same length, so the box's buffer is not moved and left
// behind unwiped), the undo buffer is dropped, and the box is emptied.
static void WipePasswordBox(HWND hwnd) {
    HWND box = GetDlgItem(hwnd, IDC_PASSWORD);
    if (!box) return;
    auto lengthW = WideCall<decltype(&GetWindowTextLengthW)>("GetWindowTextLengthW");
    auto setTextW = WideCall<decltype(&SetWindowTextW)>("SetWindowTextW");
    if (lengthW && setTextW) {
        int size = lengthW(box) + 1;
        if (size > 1) {
            if (WCHAR* text = static_cast<WCHAR*>(plat::AllocZeroed(static_cast<size_t>(size) * sizeof(WCHAR)))) {
                for (int i = 0; i < size - 1; ++i) text[i] = L'*';
                setTextW(box, text);
                plat::Free(text);
            }
        }
    } else {
        int size = GetWindowTextLengthA(box) + 1;
        if (size > 1) {
            if (char* text = static_cast<char*>(plat::AllocZeroed(static_cast<size_t>(size)))) {
                GetWindowTextA(box, text, size);
                char* end = text;
                for (char* p = text; *p; p = const_cast<char*>(plat::NextChar(p))) *end++ = '*';
                WipeBytes(end, static_cast<size_t>(size - (end - text)));
                SetWindowTextA(box, text);
                WipeBytes(text, static_cast<size_t>(size));
                plat::Free(text);
            }
        }
    }
    SendMessageA(box, EM_EMPTYUNDOBUFFER, 0, 0);
    SetWindowTextA(box, "");
}

static void OnOk(HWND hwnd, RunState& rs) {
    // Traditional entries take the ANSI bytes, as they always have; AES
    // entries the UTF-8 of the wide text (up to 3 bytes a UTF-16 unit).
    char text[kPasswordBufSize] = {};
    WCHAR wide[kPasswordBufSize] = {};
    char utf8[3 * kPasswordBufSize] = {};
    if (GetDlgItemTextA(hwnd, IDC_PASSWORD, text, kPasswordMaxLength + 1) == 0) return;  // empty: keep waiting
    if (auto getTextW = WideCall<decltype(&GetDlgItemTextW)>("GetDlgItemTextW"))
        getTextW(hwnd, IDC_PASSWORD, wide, kPasswordMaxLength + 1);
    else
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kPasswordBufSize);
    Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide), utf8, sizeof utf8);
    bool stored = StorePassword(rs.settings, text, utf8);
    WipeBytes(text, sizeof text);
    WipeBytes(wide, sizeof wide);
    WipeBytes(utf8, sizeof utf8);
    // Without memory for the password the dialog stays open, and no password
    // is stored.
    if (!stored) return;
    WipePasswordBox(hwnd);
    EndDialog(hwnd, 1);
}

INT_PTR CALLBACK PasswordDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CallbackScope scope;
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        RunState* rs = reinterpret_cast<RunState*>(lParam);
        // The password box in the far-east font (WM_SETFONT below), the
        // prompt in it fitted to its label the first time the dialog shows,
        // the same font each time after.
        if (rs->ui.farEastFont && rs->ui.farEastFontHandle) {
            SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(rs->ui.farEastFontHandle), TRUE);
            HWND prompt = GetDlgItem(hwnd, IDC_PASSWORD_TEXT);
            if (rs->ui.promptFontHandle) {
                SendMessageA(prompt, WM_SETFONT, reinterpret_cast<WPARAM>(rs->ui.promptFontHandle), TRUE);
            } else {
                char text[128];
                GetWindowTextA(prompt, text, sizeof text);
                rs->ui.promptFontHandle = FitFarEastFont(prompt, text, DT_WORDBREAK);
            }
        }
        SendDlgItemMessageA(hwnd, IDC_PASSWORD, EM_LIMITTEXT, kPasswordMaxLength, 0);  // no silent cut at OK
        CenterOnScreen(hwnd);
        // OK is the default button, and shows it by its frame while the
        // password box has the focus: the focus is moved through the dialog
        // manager, which draws the frame, rather than left to the default
        // focus of WM_INITDIALOG.
        SendMessageA(hwnd, DM_SETDEFID, IDOK, 0);
        SendMessageA(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwnd, IDC_PASSWORD)), TRUE);
        return FALSE;
    }
    RunState* rs = DialogState(hwnd);
    if (!rs) return FALSE;
    switch (message) {
        case WM_SETFONT:
            // The password box takes the far-east font (the prompt took its
            // fitted one at WM_INITDIALOG).
            if (rs->ui.farEastFont && rs->ui.farEastFontHandle)
                if (HWND box = GetDlgItem(hwnd, IDC_PASSWORD))
                    SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(rs->ui.farEastFontHandle), TRUE);
            return FALSE;
        case WM_COMMAND:
            if (wParam == IDOK) OnOk(hwnd, *rs);
            else if (wParam == IDCANCEL) {
                // What was typed may be a password too.
                WipePasswordBox(hwnd);
                EndDialog(hwnd, 0);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

bool AskPassword(RunState& rs, plat::Handle owner) {
    // The configuration decides until a run has read an entry; then whether
    // the last entry read was encrypted.
    if (!(rs.progress.entryRead ? rs.progress.lastEntryEncrypted : rs.settings.askPasswordFirst)) return true;
    uint8_t* buf = static_cast<uint8_t*>(plat::AllocZeroed(kPasswordTemplateBufSize));
    if (!buf) ShowFatalError(rs, kNoMemoryForResources);
    if (!DecodeInMemory(rs.io, kPasswordTemplateBlock, kPasswordTemplateBlockSize, buf,
                        kPasswordTemplateBufSize)) {
        // The stored template is damaged: never hand garbage to the dialog manager.
        plat::Free(buf);
        ReportHeaderCorrupt(rs);
    }
    bool result = false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kPasswordTemplateBufSize);
    void* tmpl = block ? GlobalLock(block) : nullptr;
    if (tmpl) {
        memcpy(tmpl, buf, kPasswordTemplateBufSize);
        // The dialog gets the RunState as its init parameter (kept in DWLP_USER).
        // The template is the same for both calls (its texts are UTF-16).
        auto dialogW = WideCall<decltype(&DialogBoxIndirectParamW)>("DialogBoxIndirectParamW");
        INT_PTR r = dialogW ? dialogW(static_cast<HINSTANCE>(rs.ui.hInstance), static_cast<LPCDLGTEMPLATEW>(tmpl),
                                      static_cast<HWND>(owner), PasswordDlgProc, reinterpret_cast<LPARAM>(&rs))
                            : DialogBoxIndirectParamA(static_cast<HINSTANCE>(rs.ui.hInstance),
                                                      static_cast<LPCDLGTEMPLATEA>(tmpl), static_cast<HWND>(owner),
                                                      PasswordDlgProc, reinterpret_cast<LPARAM>(&rs));
        // OK (1) goes on, and so does a dialog that could not be made (-1):
        // the run then meets the missing password at the first encrypted
        // entry. Cancel (0) cancels the Unzip command.
        result = (r & 0xFF) != 0;
        GlobalUnlock(block);
    }
    if (block) GlobalFree(block);
    plat::Free(buf);
    return result;
}
