// Loaded by the driver into the program under test. watch-text: after each
// WM_SETTEXT a window of the hooked thread has handled, hands the text it now
// has to the driver's sink window (WM_COPYDATA, wParam the window). The send
// is synchronous, so the text is read before the program goes on: even the
// last text of a dialog that ends right after setting it is seen.
#include <windows.h>
#include <commctrl.h>

#include <cstddef>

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

// ---- tree-select ----------------------------------------------------------
// The driver's tree-select sends a tree view the message registered under
// this name, with a global atom holding a path "A|B|C" (Wine hands a hook in
// another process no WM_COPYDATA contents); this hook, running in the tree's own thread, walks the path
// through the tree's items (their records live in this process), expanding
// each item on the way (the shell's folder browser fills an item's children
// then), selects the last one, and reports "ok" or what it could not find to
// the driver's sink window.
constexpr wchar_t kTreeSelectMessage[] = L"KorvelTreeSelect";

namespace {

std::size_t Length(const wchar_t* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

HTREEITEM Next(HWND tree, UINT how, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

void ItemText(HWND tree, HTREEITEM item, wchar_t* text, int size) {
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = size;
    text[0] = 0;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

void Report(const wchar_t* text) {
    HWND sink = FindWindowExW(HWND_MESSAGE, nullptr, L"KorvelTreeSelect", nullptr);
    if (!sink) return;
    COPYDATASTRUCT data{0, static_cast<DWORD>((Length(text) + 1) * sizeof(wchar_t)), const_cast<wchar_t*>(text)};
    DWORD_PTR r = 0;
    SendMessageTimeoutW(sink, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 3000, &r);
}

void SelectPath(HWND tree, const wchar_t* path, std::size_t length) {
    static wchar_t part[MAX_PATH], text[MAX_PATH], report[4096];
    HTREEITEM parent = nullptr;
    std::size_t at = 0;
    while (at < length) {
        std::size_t n = 0;
        while (at < length && path[at] != L'|' && n + 1 < MAX_PATH) part[n++] = path[at++];
        part[n] = 0;
        ++at;
        if (parent) SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        HTREEITEM found = nullptr;
        lstrcpyW(report, L"no tree item named ");
        lstrcatW(report, part);
        lstrcatW(report, L" among:");
        for (HTREEITEM it = parent ? Next(tree, TVGN_CHILD, parent) : Next(tree, TVGN_ROOT, nullptr); it;
             it = Next(tree, TVGN_NEXT, it)) {
            ItemText(tree, it, text, MAX_PATH);
            if (Length(report) + Length(text) + 2 < 4096) {
                lstrcatW(report, L" ");
                lstrcatW(report, text);
            }
            if (!found && lstrcmpiW(text, part) == 0) found = it;
        }
        if (!found) {
            Report(report);
            return;
        }
        parent = found;
    }
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(parent));
    Report(L"ok");
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TreeHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
        static const UINT request = RegisterWindowMessageW(kTreeSelectMessage);
        if (m->message == request) {
            wchar_t path[256] = {};
            UINT n = GlobalGetAtomNameW(static_cast<ATOM>(m->wParam), path, 256);
            SelectPath(m->hwnd, path, n);
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
