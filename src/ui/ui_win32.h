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

void ShowHelpBox(RunState& rs);
// Drains the message queue during a run; true when the user confirmed
// "Abort unzip operation?".
bool PollAbort(RunState& rs);
void BrowseForFolder(RunState& rs);

// Puts a dialog in the middle of the screen without resizing or activating it.
void CenterOnScreen(HWND hwnd);
// The RunState of a dialog: stored in its DWLP_USER at WM_INITDIALOG.
RunState* DialogState(HWND hwnd);
