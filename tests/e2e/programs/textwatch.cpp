// Loaded by the driver's watch-text into the program under test: after each
// WM_SETTEXT a window of the hooked thread has handled, hands the text it now
// has to the driver's sink window (WM_COPYDATA, wParam the window). The send
// is synchronous, so the text is read before the program goes on: even the
// last text of a dialog that ends right after setting it is seen.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK WatchHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
        if (m->message == WM_SETTEXT) {
            HWND sink = FindWindowExW(HWND_MESSAGE, nullptr, L"KorvelTextWatch", nullptr);
            if (sink) {
                static wchar_t text[32768];
                int n = GetWindowTextW(m->hwnd, text, 32768);
                COPYDATASTRUCT data{0, static_cast<DWORD>((n + 1) * sizeof(wchar_t)), text};
                DWORD_PTR r = 0;
                SendMessageTimeoutW(sink, WM_COPYDATA, reinterpret_cast<WPARAM>(m->hwnd),
                                    reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 3000, &r);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
