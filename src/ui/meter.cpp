// The "Meter" control: a bar filled from the left with "Unzipping <name>"
// centred on it, drawn in inverse colours over the filled part. Range and
// position live in the window's 4 extra bytes (16 bits each).
#include <windows.h>

#include <cstring>

#include "base/abort.h"
#include "base/state.h"
#include "platform/platform.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_text_logic.h"
#include "ui/meter_logic.h"
#include "ui/ui.h"
#include "ui/ui_win32.h"

static constexpr int kRangeWord = 0;
static constexpr int kPositionWord = 2;

// Under a manifest that asks for Common Controls 6 (Windows XP on), the
// themed buttons and boxes of the dialogs exist only once that DLL is
// loaded; a dialog made before would fail to create. Older hosts ignore the
// manifest and need nothing: there the DLL is not loaded at all, since a
// load by name would also search the executable's folder. From XP on, the
// manifest sends a load by name to the system's own copy.
static void LoadThemedControls() {
    uint32_t version = plat::HostVersion();
    uint32_t major = version & 0xFF, minor = (version >> 8) & 0xFF;
    if ((version & 0x80000000u) || major < 5 || (major == 5 && minor < 1)) return;
    if (HMODULE comctl = LoadLibraryA("comctl32.dll"))
        if (auto init = reinterpret_cast<void(WINAPI*)()>(
                reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls"))))
            init();
}

void RegisterMeterClass(RunState& rs) {
    LoadThemedControls();
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MeterWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 4;
    wc.hInstance = static_cast<HINSTANCE>(rs.ui.hInstance);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // No background brush: the two opaque passes of WM_PAINT cover every
    // pixel, so every invalidation is made without erase.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = "Meter";
    RegisterClassA(&wc);
}

HFONT SelectMeterFont(HDC hdc, bool farEast) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int dpi = GetDeviceCaps(display ? display : hdc, LOGPIXELSY);
    LOGFONTA lf = {};
    lf.lfHeight = MeterFontHeight(dpi);
    // The Shift-JIS character set is asked for only where a far-east code
    // page is in use. Elsewhere the font mapper may satisfy it with a font
    // that has no glyphs for the ANSI text (Wine does), and the meter would
    // show a row of empty boxes instead of the entry's name.
    lf.lfCharSet = farEast ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
    // The dialogs' own face (src/resources/dialogs.rc): TrueType where the
    // system has it.
    lstrcpynA(lf.lfFaceName, "MS Shell Dlg", LF_FACESIZE);
    HFONT font = CreateFontIndirectA(&lf);
    if (display) DeleteDC(display);
    if (!font) return nullptr;
    HFONT previous = static_cast<HFONT>(SelectObject(hdc, font));
    // Not selected: nothing will select it out and delete it later, so it
    // goes now, and the DC keeps its current font.
    if (!previous) DeleteObject(font);
    return previous;
}

void ReleaseMeterFont(HDC hdc, HFONT previous) {
    if (!previous) return;
    HGDIOBJ meterFont = SelectObject(hdc, previous);
    if (meterFont) DeleteObject(meterFont);
}

int32_t MeasureText(const char* text, uint32_t length, void* hdc) {
    SIZE size;
    if (!GetTextExtentPoint32A(static_cast<HDC>(hdc), text, static_cast<int>(length), &size)) return 0;
    return size.cx;
}

static void PaintMeter(HWND hwnd) {
    uint16_t range = MeterWord(SendMessageA(hwnd, MTM_GETRANGE, 0, 0));
    uint16_t position = MeterWord(SendMessageA(hwnd, MTM_GETPOS, 0, 0));
    char full[kStatusTextSize] = {};
    char text[kStatusTextSize] = {};
    const RunState* rs = reinterpret_cast<const RunState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    uint32_t nameAt = rs ? FormatUnzippingText(rs->texts, rs->entry, full, sizeof full) : 0;

    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    HFONT previous = SelectMeterFont(hdc, rs && rs->ui.farEastFont);
    // Normal colours: the highlight colour on the highlight-text colour.
    COLORREF paper = GetSysColor(COLOR_HIGHLIGHTTEXT);
    COLORREF ink = GetSysColor(COLOR_HIGHLIGHT);
    SetBkColor(hdc, paper);
    SetTextColor(hdc, ink);
    SetTextAlign(hdc, TA_CENTER | TA_TOP);

    RECT client;
    GetClientRect(hwnd, &client);
    SIZE x;
    bool measured = GetTextExtentPoint32A(hdc, "X", 1, &x) != 0;
    MeterLayout m = LayoutMeter(client.right, client.bottom, range, position, measured ? x.cy : -1);
    // A long name is shortened in its middle to the bar's width, less the
    // width of one letter on either side.
    FitTextMiddle(full, nameAt, client.right - (measured ? 2 * x.cx : 0), MeasureText, hdc, text, sizeof text);
    int length = static_cast<int>(strlen(text));

    // First pass, the filled part, in swapped colours. Both passes draw the
    // same string at the same place, each clipped to its own part, so the
    // text changes colour exactly where the filling ends.
    SetBkColor(hdc, ink);
    SetTextColor(hdc, paper);
    RECT filled = {0, 0, m.fillRight, client.bottom};
    if (measured)
        ExtTextOutA(hdc, m.textX, m.textY, ETO_OPAQUE | ETO_CLIPPED, &filled, text, length, nullptr);

    // Second pass, the rest of the bar, in the normal colours.
    SetBkColor(hdc, paper);
    SetTextColor(hdc, ink);
    RECT rest = {m.fillRight, 0, client.right, client.bottom};
    ExtTextOutA(hdc, m.textX, m.textY, ETO_OPAQUE | ETO_CLIPPED, &rest, text, length, nullptr);

    ReleaseMeterFont(hdc, previous);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MeterWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CallbackScope scope;
    switch (message) {
        case MTM_SETRANGE:
        case MTM_SETPOS:
            SetWindowWord(hwnd, message == MTM_SETRANGE ? kRangeWord : kPositionWord,
                          static_cast<WORD>(MeterWord(wParam)));
            InvalidateRect(hwnd, nullptr, FALSE);
            UpdateWindow(hwnd);
            return 0;
        case MTM_GETRANGE:
            return static_cast<WORD>(GetWindowWord(hwnd, kRangeWord));
        case MTM_GETPOS:
            return static_cast<WORD>(GetWindowWord(hwnd, kPositionWord));
        case WM_CREATE:
            SendMessageA(hwnd, MTM_SETRANGE, 100, 0);
            SendMessageA(hwnd, MTM_SETPOS, 50, 0);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_PAINT:
            PaintMeter(hwnd);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
