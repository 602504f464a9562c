// A known message box for checking the driver and the harness themselves:
//   testbox TYPE CAPTION TEXT
// shows MessageBoxW without owner (TYPE a number, e.g. 0x10 for an error
// box with OK) and ends with the button chosen as its exit code.
#include <windows.h>

#include <cstdlib>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    if (__argc < 4) return 255;
    UINT type = static_cast<UINT>(wcstoul(__wargv[1], nullptr, 0));
    return MessageBoxW(nullptr, __wargv[3], __wargv[2], type);
}
