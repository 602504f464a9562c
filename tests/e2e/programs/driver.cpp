// The end-to-end driver: a Win32 console program that finds the dialogs and
// message boxes of the program under test, describes them, and works their
// controls the way a user would. Every wait polls every 50 ms up to a bounded
// timeout. Output is one line of JSON per window (pure ASCII: anything else
// is escaped), so the host side can parse it whatever the code page.
//
//   driver list        [filters]            all matching windows, one per line
//   driver wait        [filters]            the first matching window, once it is there
//   driver wait-box    [filters]            the same, message boxes only
//   driver wait-dialog [filters]            the same, dialogs other than message boxes
//   driver wait-gone   [filters]            until no window matches
//   driver press       [filters] (--id N | --button TEXT) [--gone]
//   driver click       [filters] [--id N] [--x X --y Y]
//   driver key         [filters] --vk N
//   driver post        [filters] [--id N] --msg M [--wparam W] [--lparam L]
//   driver send        [filters] [--id N] --msg M [--wparam W] [--lparam L]
//                                                  the same, sent (as another program
//                                                  does); prints {"result":R} once the
//                                                  window has handled it
//   driver get-text    [filters] --id N
//   driver set-text    [filters] --id N --text TEXT
//   driver get-state   [filters] --id N
//   driver move        [filters] --x X --y Y        moves the window (screen position)
//   driver wait-text   [filters] --id N (--equals TEXT | --contains TEXT)
//   driver watch-text  [filters] --id N          every text the control takes from
//                                                  now on, until its program ends
//                                                  (through textwatch.dll, a hook)
//   driver drive-info  --drive A:
//   driver mount       --drive A: --unix /HOST/FOLDER   maps a drive letter to a host
//                                                  folder as a removable disk, as
//                                                  the Wine configuration tool does
//   driver unmount     --drive A:                     removes that drive again
//   driver tree-select [filters] --path A|B|C   in the window's tree view: the
//                                                  item named A, expanded, its child
//                                                  named B ..., selects the last one
//   driver hold                                  keeps a hidden window (and so Wine's
//                                                  desktop) alive until it is ended
//   driver version
//   driver run         --cmdline TEXT [--cwd DIR]   start a program with this exact
//                                                  command line and wait for it
// Windows and controls are described with their screen rectangle
// ("rect": left, top, right, bottom); controls also with their client area
// ("client", the same way), to find them on a screenshot.
// Filters: --caption TEXT (exact title), --caption-contains TEXT, --exe NAME
// (image file name, any case), --pid N, --box, --dialog, --text-contains TEXT
// (message box text), --timeout SECONDS (default 10).
// Exit codes: 0 done, 1 timed out or not found, 2 usage error, 3 refused
// (the control is disabled or hidden, as it would be for a user).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;
constexpr DWORD kPollMs = 50;
constexpr UINT kSendTimeoutMs = 3000;

struct Options {
    std::wstring command;
    std::wstring caption, captionContains, exe, textContains;
    bool hasCaption = false;
    DWORD pid = 0;
    bool boxOnly = false, dialogOnly = false;
    double timeout = 10.0;
    bool hasId = false;
    int id = 0;
    std::wstring button, text, equals, contains, drive, cmdline, cwd, unixPath, path;
    bool hasText = false, hasEquals = false, hasContains = false;
    bool gone = false;
    int x = 5, y = 5;
    UINT msg = 0;
    bool hasMsg = false;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    int vk = 0;
};

[[noreturn]] void Usage(const wchar_t* what) {
    fwprintf(stderr, L"driver: %ls\n", what);
    fputs("commands: list wait wait-box wait-dialog wait-gone press click key post send move\n"
          "          get-text set-text get-state wait-text watch-text drive-info mount unmount version run\n"
          "          tree-select hold\n"
          "filters:  --caption T --caption-contains T --exe NAME --pid N --box --dialog\n"
          "          --text-contains T --timeout SECONDS\n", stderr);
    exit(2);
}

long ParseNumber(const wchar_t* s) {
    wchar_t* end = nullptr;
    long v = static_cast<long>(wcstoul(s, &end, 0));
    if (end == s || *end != 0) Usage(L"not a number");
    return v;
}

Options ParseArgs(int argc, wchar_t** argv) {
    Options o;
    if (argc < 2) Usage(L"no command");
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::wstring a = argv[i];
        auto value = [&]() -> const wchar_t* {
            if (i + 1 >= argc) Usage(L"option without value");
            return argv[++i];
        };
        if (a == L"--caption") { o.caption = value(); o.hasCaption = true; }
        else if (a == L"--caption-contains") o.captionContains = value();
        else if (a == L"--exe") o.exe = value();
        else if (a == L"--pid") o.pid = static_cast<DWORD>(ParseNumber(value()));
        else if (a == L"--box") o.boxOnly = true;
        else if (a == L"--dialog") o.dialogOnly = true;
        else if (a == L"--text-contains") o.textContains = value();
        else if (a == L"--timeout") o.timeout = _wtof(value());
        else if (a == L"--id") { o.id = static_cast<int>(ParseNumber(value())); o.hasId = true; }
        else if (a == L"--button") o.button = value();
        else if (a == L"--text") { o.text = value(); o.hasText = true; }
        else if (a == L"--equals") { o.equals = value(); o.hasEquals = true; }
        else if (a == L"--contains") { o.contains = value(); o.hasContains = true; }
        else if (a == L"--gone") o.gone = true;
        else if (a == L"--x") o.x = static_cast<int>(ParseNumber(value()));
        else if (a == L"--y") o.y = static_cast<int>(ParseNumber(value()));
        else if (a == L"--msg") { o.msg = static_cast<UINT>(ParseNumber(value())); o.hasMsg = true; }
        else if (a == L"--wparam") o.wparam = static_cast<WPARAM>(ParseNumber(value()));
        else if (a == L"--lparam") o.lparam = static_cast<LPARAM>(ParseNumber(value()));
        else if (a == L"--vk") o.vk = static_cast<int>(ParseNumber(value()));
        else if (a == L"--drive") o.drive = value();
        else if (a == L"--cmdline") o.cmdline = value();
        else if (a == L"--cwd") o.cwd = value();
        else if (a == L"--unix") o.unixPath = value();
        else if (a == L"--path") o.path = value();
        else Usage(L"unknown option");
    }
    if (o.command == L"wait-box") o.boxOnly = true;
    if (o.command == L"wait-dialog") o.dialogOnly = true;
    return o;
}

// ---- JSON output --------------------------------------------------------

std::string Json(const std::wstring& s) {
    std::string out = "\"";
    for (wchar_t c : s) {
        if (c == L'"') out += "\\\"";
        else if (c == L'\\') out += "\\\\";
        else if (c == L'\n') out += "\\n";
        else if (c == L'\r') out += "\\r";
        else if (c == L'\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string Json(const RECT& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "]";
}

std::string RectOf(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return Json(r);
}

// The client area in screen coordinates: the window less its border.
std::string ClientRectOf(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return Json(r);
}

void PrintLine(const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// ---- windows ------------------------------------------------------------

std::wstring ClassOf(HWND w) {
    wchar_t buf[256] = {};
    GetClassNameW(w, buf, 255);
    return buf;
}

// The text of a window of another process: WM_GETTEXT goes to its owner
// (edit controls keep their text there); the title stored with the window is
// the fallback when the owner does not answer in time.
std::wstring TextOf(HWND w) {
    DWORD_PTR len = 0;
    if (SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &len)) {
        std::vector<wchar_t> buf(len + 2, 0);
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                                SMTO_ABORTIFHUNG, kSendTimeoutMs, &got))
            return std::wstring(buf.data());
    }
    std::vector<wchar_t> buf(65536, 0);
    GetWindowTextW(w, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

std::wstring ExeOf(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return L"";
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    std::wstring name;
    if (QueryFullProcessImageNameW(h, 0, path, &size)) {
        name = path;
        size_t cut = name.find_last_of(L"\\/");
        if (cut != std::wstring::npos) name = name.substr(cut + 1);
    }
    CloseHandle(h);
    return name;
}

bool IsMessageBox(HWND w) {
    HWND t = GetDlgItem(w, kMessageBoxTextId);
    return t && ClassOf(t) == L"Static";
}

BOOL CALLBACK CollectWindow(HWND c, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(c);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::wstring StripMnemonic(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s)
        if (c != L'&') out += c;
    return out;
}

bool Matches(HWND w, const Options& o) {
    if (!IsWindowVisible(w) || ClassOf(w) != L"#32770") return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return false;
    if (o.pid && pid != o.pid) return false;
    if (!o.exe.empty() && lstrcmpiW(ExeOf(pid).c_str(), o.exe.c_str()) != 0) return false;
    std::wstring title = TextOf(w);
    if (o.hasCaption && title != o.caption) return false;
    if (!o.captionContains.empty() && title.find(o.captionContains) == std::wstring::npos) return false;
    bool box = IsMessageBox(w);
    if (o.boxOnly && !box) return false;
    if (o.dialogOnly && box) return false;
    if (!o.textContains.empty()) {
        if (!box) return false;
        if (TextOf(GetDlgItem(w, kMessageBoxTextId)).find(o.textContains) == std::wstring::npos)
            return false;
    }
    return true;
}

// Matching windows, topmost first (EnumWindows walks the Z order).
std::vector<HWND> FindAll(const Options& o) {
    std::vector<HWND> all, found;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    for (HWND w : all)
        if (Matches(w, o)) found.push_back(w);
    return found;
}

template <typename Pred>
bool PollUntil(double timeout, Pred pred) {
    DWORD limit = static_cast<DWORD>(timeout * 1000.0);
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start >= limit) return false;
        Sleep(kPollMs);
    }
}

HWND WaitWindow(const Options& o) {
    HWND found = nullptr;
    PollUntil(o.timeout, [&] {
        auto all = FindAll(o);
        if (!all.empty()) found = all.front();
        return found != nullptr;
    });
    return found;
}

std::string DescribeControl(HWND c) {
    std::wstring cls = ClassOf(c);
    LONG style = GetWindowLongW(c, GWL_STYLE);
    std::string s = "{\"id\":" + std::to_string(GetDlgCtrlID(c) & 0xFFFF) + ",\"class\":" + Json(cls) +
                    ",\"text\":" + Json(TextOf(c)) + ",\"enabled\":" + Bool(IsWindowEnabled(c)) +
                    ",\"visible\":" + Bool(IsWindowVisible(c));
    if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
        DWORD_PTR check = 0;
        SendMessageTimeoutW(c, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &check);
        s += ",\"checked\":" + std::to_string(check);
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(style));
    return s + ",\"style\":" + buf + ",\"rect\":" + RectOf(c) + ",\"client\":" + ClientRectOf(c) + "}";
}

// A visible static control showing an icon: the message box's icon.
bool HasIcon(HWND w) {
    for (HWND c : Children(w)) {
        if (ClassOf(c) != L"Static" || !IsWindowVisible(c)) continue;
        if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        DWORD_PTR icon = 0;
        if (SendMessageTimeoutW(c, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &icon) && icon)
            return true;
    }
    return false;
}

std::string Describe(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    bool box = IsMessageBox(w);
    std::string s = "{\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(w)) +
                    ",\"pid\":" + std::to_string(pid) + ",\"exe\":" + Json(ExeOf(pid)) +
                    ",\"kind\":" + (box ? "\"box\"" : "\"dialog\"") + ",\"title\":" + Json(TextOf(w)) +
                    ",\"rect\":" + RectOf(w);
    if (box) s += ",\"text\":" + Json(TextOf(GetDlgItem(w, kMessageBoxTextId)));
    s += std::string(",\"icon\":") + Bool(HasIcon(w));
    std::string buttons, controls;
    for (HWND c : Children(w)) {
        if (GetParent(c) != w) continue;
        std::string d = DescribeControl(c);
        controls += (controls.empty() ? "" : ",") + d;
        if (lstrcmpiW(ClassOf(c).c_str(), L"Button") == 0 && IsWindowVisible(c) &&
            (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
            buttons += (buttons.empty() ? "" : ",") + Json(StripMnemonic(TextOf(c)));
    }
    return s + ",\"buttons\":[" + buttons + "],\"controls\":[" + controls + "]}";
}

HWND FindButton(HWND w, const Options& o) {
    if (o.hasId) return GetDlgItem(w, o.id);
    for (HWND c : Children(w))
        if (GetParent(c) == w && lstrcmpiW(ClassOf(c).c_str(), L"Button") == 0 &&
            lstrcmpiW(StripMnemonic(TextOf(c)).c_str(), StripMnemonic(o.button).c_str()) == 0)
            return c;
    return nullptr;
}

// The window a control command works on: the control --id of the matching
// window, or the window itself without --id.
bool Target(const Options& o, HWND& dlg, HWND& ctl) {
    dlg = WaitWindow(o);
    if (!dlg) {
        fputs("driver: no matching window\n", stderr);
        return false;
    }
    ctl = o.hasId ? GetDlgItem(dlg, o.id) : dlg;
    if (!ctl) {
        fprintf(stderr, "driver: the window has no control %d\n", o.id);
        return false;
    }
    return true;
}

bool Usable(HWND c) {
    if (!IsWindowVisible(c) || !IsWindowEnabled(c)) {
        fputs("driver: the control is hidden or disabled\n", stderr);
        return false;
    }
    return true;
}

// ---- commands -----------------------------------------------------------

int CmdList(const Options& o) {
    for (HWND w : FindAll(o)) PrintLine(Describe(w));
    return 0;
}

int CmdWait(const Options& o) {
    HWND w = WaitWindow(o);
    if (!w) {
        fputs("driver: no matching window\n", stderr);
        return 1;
    }
    PrintLine(Describe(w));
    return 0;
}

int CmdWaitGone(const Options& o) {
    if (PollUntil(o.timeout, [&] { return FindAll(o).empty(); })) return 0;
    fputs("driver: a matching window is still there\n", stderr);
    for (HWND w : FindAll(o)) PrintLine(Describe(w));
    return 1;
}

// Presses a button as a click would: BM_CLICK, posted so that a command that
// runs for long (the extraction runs inside its button's handler) does not
// hold the driver.
int CmdPress(const Options& o) {
    if (!o.hasId && o.button.empty()) Usage(L"press needs --id or --button");
    HWND w = WaitWindow(o);
    if (!w) {
        fputs("driver: no matching window\n", stderr);
        return 1;
    }
    HWND b = FindButton(w, o);
    if (!b) {
        fputs("driver: no such button\n", stderr);
        PrintLine(Describe(w));
        return 1;
    }
    if (!Usable(b)) return 3;
    PrintLine(Describe(w));
    PostMessageW(b, BM_CLICK, 0, 0);
    if (o.gone && !PollUntil(o.timeout, [&] { return !IsWindow(w) || !IsWindowVisible(w); })) {
        fputs("driver: the window stayed after the press\n", stderr);
        return 1;
    }
    return 0;
}

int CmdClick(const Options& o) {
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    LPARAM at = MAKELPARAM(o.x, o.y);
    PostMessageW(ctl, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(ctl, WM_LBUTTONUP, 0, at);
    return 0;
}

int CmdKey(const Options& o) {
    if (!o.vk) Usage(L"key needs --vk");
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    UINT scan = MapVirtualKeyW(o.vk, MAPVK_VK_TO_VSC);
    PostMessageW(ctl, WM_KEYDOWN, o.vk, 1 | (scan << 16));
    PostMessageW(ctl, WM_KEYUP, o.vk, 1 | (scan << 16) | 0xC0000000u);
    return 0;
}

int CmdPost(const Options& o) {
    if (!o.hasMsg) Usage(L"post needs --msg");
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    return PostMessageW(ctl, o.msg, o.wparam, o.lparam) ? 0 : 1;
}

int CmdSend(const Options& o) {
    if (!o.hasMsg) Usage(L"send needs --msg");
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    DWORD_PTR result = 0;
    DWORD limit = static_cast<DWORD>(o.timeout * 1000.0);
    if (!SendMessageTimeoutW(ctl, o.msg, o.wparam, o.lparam, SMTO_ABORTIFHUNG, limit, &result)) {
        fputs("driver: the window did not handle the message in time\n", stderr);
        return 1;
    }
    PrintLine("{\"result\":" + std::to_string(result) + "}");
    return 0;
}

// Moves a window without resizing or activating it: keeps a box from
// covering the part of the window behind it that a screenshot looks at.
int CmdMove(const Options& o) {
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    if (!SetWindowPos(ctl, nullptr, o.x, o.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) return 1;
    PrintLine(Describe(ctl));
    return 0;
}

int CmdGetText(const Options& o) {
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    PrintLine(Json(TextOf(ctl)));
    return 0;
}

int CmdSetText(const Options& o) {
    if (!o.hasText) Usage(L"set-text needs --text");
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    if (!Usable(ctl)) return 3;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(ctl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(o.text.c_str()),
                             SMTO_ABORTIFHUNG, kSendTimeoutMs, &r))
        return 1;
    return 0;
}

int CmdGetState(const Options& o) {
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    PrintLine(DescribeControl(ctl));
    return 0;
}

int CmdWaitText(const Options& o) {
    if (!o.hasEquals && !o.hasContains) Usage(L"wait-text needs --equals or --contains");
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    std::wstring last;
    bool ok = PollUntil(o.timeout, [&] {
        if (!IsWindow(ctl)) return false;
        last = TextOf(ctl);
        return o.hasEquals ? last == o.equals : last.find(o.contains) != std::wstring::npos;
    });
    PrintLine(Json(last));
    return ok ? 0 : 1;
}

// A DLL that lies beside the driver (textwatch.dll: the hooks it places).
HMODULE LoadBesideDriver(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll = path;
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + name;
    return LoadLibraryW(dll.c_str());
}

// ---- watch-text ---------------------------------------------------------

HWND g_watched = nullptr;

// The sink textwatch.dll reports to: one {"text":...} line per text the
// watched control has taken.
LRESULT CALLBACK SinkProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (reinterpret_cast<HWND>(wp) == g_watched && data->cbData >= sizeof(wchar_t)) {
            std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t) - 1);
            PrintLine("{\"text\":" + Json(text.c_str()) + "}");
        }
        return TRUE;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// Hooks the thread of the control (textwatch.dll, beside the driver, is
// loaded into its program), prints {"watching":...} once the hook is in
// place, then the control's texts as they come, and {"exit":CODE} when the
// program ends.
int CmdWatchText(const Options& o) {
    if (!o.hasId) Usage(L"watch-text needs --id");
    HWND dlg, ctl;
    if (!Target(o, dlg, ctl)) return 1;
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(ctl, &pid);
    HANDLE proc = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!proc) {
        fprintf(stderr, "driver: cannot open the program (error %lu)\n", GetLastError());
        return 1;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = SinkProc;
    wc.lpszClassName = L"KorvelTextWatch";
    if (!RegisterClassW(&wc) ||
        !CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {
        fputs("driver: no sink window\n", stderr);
        return 1;
    }
    HMODULE module = LoadBesideDriver(L"textwatch.dll");
    auto hookProc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "WatchHook"))) : nullptr;
    HHOOK hook = hookProc ? SetWindowsHookExW(WH_CALLWNDPROCRET, hookProc, module, tid) : nullptr;
    if (!hook) {
        fprintf(stderr, "driver: cannot hook the program (error %lu)\n", GetLastError());
        return 1;
    }
    g_watched = ctl;
    PrintLine("{\"watching\":" + std::to_string(reinterpret_cast<uintptr_t>(ctl)) +
              ",\"pid\":" + std::to_string(pid) + "}");
    DWORD limit = static_cast<DWORD>(o.timeout * 1000.0);
    DWORD start = GetTickCount();
    bool ended = false;
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (ended) break;
        DWORD spent = GetTickCount() - start;
        if (spent >= limit) break;
        if (MsgWaitForMultipleObjects(1, &proc, FALSE, limit - spent, QS_ALLINPUT) == WAIT_OBJECT_0)
            ended = true;
    }
    UnhookWindowsHookEx(hook);
    DWORD code = 0;
    GetExitCodeProcess(proc, &code);
    CloseHandle(proc);
    if (!ended) {
        fputs("driver: the program is still running\n", stderr);
        return 1;
    }
    PrintLine("{\"exit\":" + std::to_string(code) + "}");
    return 0;
}

int CmdDriveInfo(const Options& o) {
    if (o.drive.empty()) Usage(L"drive-info needs --drive");
    std::wstring root = o.drive;
    if (root.back() != L'\\') root += L'\\';
    UINT type = GetDriveTypeW(root.c_str());
    wchar_t label[MAX_PATH + 1] = {};
    BOOL ok = GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
    PrintLine("{\"type\":" + std::to_string(type) + ",\"label\":" + (ok ? Json(label) : "null") + "}");
    return 0;
}

// Wine's mount manager: the request that (re)defines a drive letter. The
// mount point (a host path in the host's encoding) follows the record.
struct MountRequest {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDev;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
constexpr DWORD kDefineUnixDrive = (0x6D << 16) | ((FILE_READ_ACCESS | FILE_WRITE_ACCESS) << 14) | (32 << 2);

int CmdMount(const Options& o, bool mount) {
    if (o.drive.empty() || (mount && o.unixPath.empty())) Usage(L"mount needs --drive and --unix");
    int n = WideCharToMultiByte(CP_UTF8, 0, o.unixPath.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> buf(sizeof(MountRequest) + n, 0);
    auto* req = reinterpret_cast<MountRequest*>(buf.data());
    req->size = static_cast<ULONG>(buf.size());
    req->type = mount ? DRIVE_REMOVABLE : DRIVE_NO_ROOT_DIR;
    req->letter = o.drive[0];
    req->mountPointOffset = mount ? sizeof(MountRequest) : 0;
    WideCharToMultiByte(CP_UTF8, 0, o.unixPath.c_str(), -1, buf.data() + sizeof(MountRequest), n, nullptr, nullptr);
    HANDLE mgr = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (mgr == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "driver: no mount manager (error %lu)\n", GetLastError());
        return 1;
    }
    DWORD got = 0;
    BOOL ok = DeviceIoControl(mgr, kDefineUnixDrive, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0, &got, nullptr);
    DWORD err = GetLastError();
    CloseHandle(mgr);
    if (!ok) {
        fprintf(stderr, "driver: the mount manager refused (error %lu)\n", err);
        return 1;
    }
    return 0;
}

int CmdVersion() {
    DWORD v = GetVersion();
    PrintLine("{\"version\":" + std::to_string(v) + ",\"major\":" + std::to_string(v & 0xFF) +
              ",\"minor\":" + std::to_string((v >> 8) & 0xFF) + ",\"highBit\":" + Bool(v & 0x80000000u) +
              ",\"acp\":" + std::to_string(GetACP()) + "}");
    return 0;
}

int CmdRun(const Options& o) {
    if (o.cmdline.empty()) Usage(L"run needs --cmdline");
    std::vector<wchar_t> line(o.cmdline.begin(), o.cmdline.end());
    line.push_back(0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        o.cwd.empty() ? nullptr : o.cwd.c_str(), &si, &pi)) {
        fprintf(stderr, "driver: cannot start the program (error %lu)\n", GetLastError());
        return 1;
    }
    PrintLine("{\"pid\":" + std::to_string(pi.dwProcessId) + "}");
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    PrintLine("{\"exit\":" + std::to_string(code) + "}");
    return 0;
}

// ---- tree-select ----------------------------------------------------------

std::wstring g_treeResult;

LRESULT CALLBACK TreeSinkProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (data->cbData >= sizeof(wchar_t))
            g_treeResult.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t) - 1);
        return TRUE;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// Selects an item of the window's tree view by its path from the top: the
// item named A (any case), expanded, then its child named B, ... The walk
// runs inside the program (textwatch.dll's TreeHook), since the tree's item
// records live there; the driver hands it the path in a global atom and
// prints the hook's answer.
int CmdTreeSelect(const Options& o) {
    if (o.path.empty()) Usage(L"tree-select needs --path");
    HWND dlg = WaitWindow(o);
    HWND tree = nullptr;
    if (dlg)
        for (HWND c : Children(dlg))
            if (lstrcmpiW(ClassOf(c).c_str(), L"SysTreeView32") == 0) tree = c;
    if (!tree) {
        fputs("driver: no window with a tree view\n", stderr);
        return 1;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = TreeSinkProc;
    wc.lpszClassName = L"KorvelTreeSelect";
    HMODULE module = LoadBesideDriver(L"textwatch.dll");
    auto hookProc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "TreeHook"))) : nullptr;
    HHOOK hook = hookProc ? SetWindowsHookExW(WH_CALLWNDPROC, hookProc, module, GetWindowThreadProcessId(tree, nullptr))
                          : nullptr;
    if (!RegisterClassW(&wc) ||
        !CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr) || !hook) {
        fprintf(stderr, "driver: cannot hook the program (error %lu)\n", GetLastError());
        return 1;
    }
    ATOM path = o.path.size() < 256 ? GlobalAddAtomW(o.path.c_str()) : 0;
    if (!path) {
        fputs("driver: the path is too long to hand over (255 characters at most)\n", stderr);
        return 1;
    }
    DWORD_PTR r = 0;
    SendMessageTimeoutW(tree, RegisterWindowMessageW(L"KorvelTreeSelect"), path, 0, SMTO_ABORTIFHUNG,
                        static_cast<UINT>(o.timeout * 1000.0), &r);
    GlobalDeleteAtom(path);
    UnhookWindowsHookEx(hook);
    if (g_treeResult != L"ok") {
        fwprintf(stderr, L"driver: %ls\n", g_treeResult.empty() ? L"the tree did not answer" : g_treeResult.c_str());
        return 1;
    }
    PrintLine(Describe(dlg));
    return 0;
}

// ---- hold -------------------------------------------------------------------

// Wine closes its desktop process when the last program with windows ends
// and starts it again for the next one, which costs seconds a program under
// an emulator. A hidden window kept by this command holds the desktop open
// between the programs of a test run.
int CmdHold() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"KorvelHold";
    if (!RegisterClassW(&wc) ||
        !CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
        fputs("driver: no window to hold\n", stderr);
        return 1;
    }
    PrintLine("{\"holding\":true}");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options o = ParseArgs(argc, argv);
    const std::wstring& c = o.command;
    if (c == L"list") return CmdList(o);
    if (c == L"wait" || c == L"wait-box" || c == L"wait-dialog") return CmdWait(o);
    if (c == L"wait-gone") return CmdWaitGone(o);
    if (c == L"press") return CmdPress(o);
    if (c == L"click") return CmdClick(o);
    if (c == L"key") return CmdKey(o);
    if (c == L"post") return CmdPost(o);
    if (c == L"send") return CmdSend(o);
    if (c == L"move") return CmdMove(o);
    if (c == L"get-text") return CmdGetText(o);
    if (c == L"set-text") return CmdSetText(o);
    if (c == L"get-state") return CmdGetState(o);
    if (c == L"wait-text") return CmdWaitText(o);
    if (c == L"watch-text") return CmdWatchText(o);
    if (c == L"drive-info") return CmdDriveInfo(o);
    if (c == L"version") return CmdVersion();
    if (c == L"mount") return CmdMount(o, true);
    if (c == L"unmount") return CmdMount(o, false);
    if (c == L"run") return CmdRun(o);
    if (c == L"tree-select") return CmdTreeSelect(o);
    if (c == L"hold") return CmdHold();
    Usage(L"unknown command");
}
