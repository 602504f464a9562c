// Win32 pieces of the user interface shared between its source files.
#pragma once
#include <windows.h>

#include <cstdint>

struct RunState;

INT_PTR CALLBACK MainDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswordDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MeterWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Selects the meter font into hdc; returns the font it replaced, or none when
// no font could be made or selected (then hdc keeps its font and no font is
// left behind). farEast: a far-east code page is in use.
HFONT SelectMeterFont(HDC hdc, bool farEast);
void ReleaseMeterFont(HDC hdc, HFONT previous);
// The width in pixels of text drawn with the font selected into the DC hdc
// (a TextWidthFn).
int32_t MeasureText(const char* text, uint32_t length, void* hdc);

// Under a far-east code page the intro, the status line and the password
// prompt take the far-east font, taller and wider than the dialog's own: a
// text then needs more lines than its label has room for, and a one-line
// text can be taller than its line (at 192 dots per inch above all), so
// its last line would be cut. Each takes the largest size from the far-east
// font's own down to 11 pixels (at 96 dots per inch; the size of the
// system's own far-east dialog texts is 12) at which its text, laid out as
// the control lays it out (`format`), fits the control whole. The controls
// stay where they are. Returns the font chosen, or none (the control keeps
// its font).
HFONT FitFarEastFont(HWND control, const char* text, UINT format);

void ShowHelpBox(RunState& rs);
// Drains the message queue during a run; true when the user confirmed
// "Abort unzip operation?".
bool PollAbort(RunState& rs);
void BrowseForFolder(RunState& rs);

// Puts a dialog in the middle of the screen without resizing or activating it.
void CenterOnScreen(HWND hwnd);
// The RunState of a dialog: stored in its DWLP_USER at WM_INITDIALOG.
RunState* DialogState(HWND hwnd);
