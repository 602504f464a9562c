// Control ids of the two dialog templates (src/resources/dialogs.rc), the
// meter's messages and the meter timer. Plain numbers, so that the portable
// logic and the Win32 procedures share them.
#pragma once
#include <cstdint>

// Main dialog. (The Help button is not called IDC_HELP: <windows.h> takes
// that name for a cursor.)
inline constexpr int IDC_INTRO = 101;
inline constexpr int IDC_OVERWRITE = 102;
inline constexpr int IDC_HELP_BUTTON = 104;
inline constexpr int IDC_FOLDER_LABEL = 105;
inline constexpr int IDC_FOLDER = 106;
inline constexpr int IDC_STATUS = 109;
inline constexpr int IDC_ABOUT = 112;
inline constexpr int IDC_RUN_ARCHIVER = 113;
inline constexpr int IDC_BROWSE = 115;
inline constexpr int IDC_METER = 201;
inline constexpr int IDC_UNZIP = 1;   // IDOK
inline constexpr int IDC_CLOSE = 2;   // IDCANCEL

// Password dialog.
inline constexpr int IDC_PASSWORD_TEXT = 401;
inline constexpr int IDC_PASSWORD = 402;

// Meter messages (WM_USER + 0 .. 3).
inline constexpr uint32_t MTM_SETRANGE = 0x400;
inline constexpr uint32_t MTM_GETRANGE = 0x401;
inline constexpr uint32_t MTM_SETPOS = 0x402;
inline constexpr uint32_t MTM_GETPOS = 0x403;

// The one-shot timer that decides whether a small archive's run shows the meter.
inline constexpr uintptr_t IDT_METER = 69;
inline constexpr uint32_t kMeterDelayMs = 500;

// Fixed text buffers of the main dialog.
inline constexpr uint32_t kDialogTextSize = 300;   // intro, window title, success text
inline constexpr uint32_t kAboutTextSize = 496;
inline constexpr uint32_t kHelpTextSize = 500;
inline constexpr uint32_t kStatusTextSize = 292;
inline constexpr uint32_t kMeterTextSize = 100;
