// The start-up sequence and the shutdown. The Win32 entry point gathers the
// module handle and the command line and calls RunWinMain; every decision of
// the sequence is made here.
#include "startup/winmain.h"

#include <cstring>

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/launch.h"
#include "startup/init.h"
#include "startup/options.h"
#include "startup/run_program.h"
#include "base/report.h"
#include "base/state.h"
#include "ui/ui.h"

namespace {

// The longest module name: 32,767 characters, two bytes each in a
// double-byte code page, and the NUL.
constexpr uint32_t kModuleNameSize = 0x10000;

int ShowBox(plat::Handle owner, const char* text, const char* caption, uint32_t type) {
    return plat::ShowMessageBox(owner, text, caption, type);
}

// Everything that runs under the start-up recovery point. Returns false
// when start-up ends before the dialog (nothing is released then; the end
// of the process reclaims it).
bool CheckAndRunDialog(RunState& rs, uint32_t version, char* commandTail) {
    if (!CheckSelf(rs, commandTail, version)) return false;

    RegisterMeterClass(rs);

    const SfxConfig& cfg = *rs.settings.cfg;
    if (rs.texts.startupMessage) {
        const char* caption =
            ((cfg.sfxFlags & SFX_CUSTOM_TITLE) && rs.texts.title[0]) ? rs.texts.title : kCaption;
        uint32_t buttons = plat::kMbOk;
        if (cfg.sfxFlags & SFX_STARTUP_QUERY)
            buttons = (cfg.sfxFlags & SFX_STARTUP_OKCANCEL) ? plat::kMbOkCancel : plat::kMbYesNo;
        int answer = ShowBox(nullptr, rs.texts.startupMessage, caption, plat::kMbTaskModal | buttons);
        if (answer == plat::kIdNo || answer == plat::kIdCancel) {
            rs.exitCode = kExitStopped;
            return false;
        }
        plat::Free(rs.texts.startupMessage);
        rs.texts.startupMessage = nullptr;
    }

    if (cfg.sfxFlags & SFX_AUTO_UNZIP) rs.settings.autoMode = 1;
    if ((cfg.sfxFlags & SFX_RUN_PROGRAM) && (cfg.sfxFlags & SFX_RUN_IN_TEMP)) {
        // An installer's run: unattended, into a folder made for it. The
        // command line chooses neither the folder nor the mode, so the
        // program always starts from the folder this run filled.
        if (!MakeTempTarget(rs)) return false;
        rs.settings.autoMode = 1;
        // The command line is the program's: deployment tools add their
        // switches (/S, /quiet, /log FILE) to the installer's command.
        while (*commandTail == ' ' || *commandTail == '\t') ++commandTail;
        rs.settings.passOn = commandTail;
    } else {
        ParseOptions(rs, commandTail);
    }

    // The dialog is created from a private copy of the template. Without
    // memory for it there is no dialog; start-up goes straight to shutdown.
    void* tpl = plat::AllocZeroed(kTemplateCopy);
    if (tpl) {
        uint32_t at = kMessageOffsets[IDD_MAIN];
        uint32_t copy = at < kCatalogSize ? kCatalogSize - at : 0;
        if (copy > kTemplateCopy) copy = kTemplateCopy;
        memcpy(tpl, rs.texts.catalog + at, copy);
        rs.ui.mainTemplate = tpl;
        RunMainDialog(rs);
        rs.ui.mainTemplate = nullptr;
        plat::Free(tpl);
    }
    FinishRunProgram(rs);
    return true;
}

// Releases a block the process holds and forgets it.
template <typename T>
void ReleaseBlock(T*& p) {
    if (p) plat::Free(p);
    p = nullptr;
}

void CloseIfOpen(plat::File& f) {
    if (f != 0) plat::CloseFile(f);
    f = 0;
}

}  // namespace

bool CheckSelf(RunState& rs, const char* commandTail, uint32_t version) {
    // The three blocks are the first memory start-up takes; without them no
    // later text could be built, so their absence is the memory failure of
    // start-up, reported like the others.
    if (!rs.texts.title || !rs.texts.infoText || !rs.texts.msgBuf) ReportHeaderCorrupt(rs);

    InitExtractor(rs);

    if (!CheckEntryPoint(rs)) {
        ShowBox(rs.ui.hMainDlg, GetMessageText(rs.texts, IDS_DAMAGED), kCaption, plat::kMbIconError);
        rs.exitCode = kExitError;
        return false;
    }
    // A file that runs its program in a folder under TEMP hands its command
    // line on to the program; only a first word "-info" is its own.
    if (HasInfoOption(commandTail, (rs.settings.cfg->sfxFlags & SFX_RUN_IN_TEMP) != 0)) {
        ShowBox(nullptr, rs.texts.infoText, kCaption, plat::kMbOk);
        return false;
    }

    // High bit: a Windows 95/98 or Win32s host; low byte: major version.
    rs.ui.browseAvailable = 0;
    uint32_t major = version & 0xFF;
    if ((version & 0x80000000u) && major < 4) {
        ShowBox(nullptr, GetMessageText(rs.texts, IDS_NEEDS_WIN32), kCaption, plat::kMbOk);
        rs.exitCode = kExitError;
        return false;
    }
    if (major >= 4) rs.ui.browseAvailable = 1;

    const SfxConfig& cfg = *rs.settings.cfg;
    if (cfg.completeMarker == 0) {
        ShowBox(rs.ui.hMainDlg, GetMessageText(rs.texts, IDS_INCOMPLETE), kCaption, plat::kMbIconError);
        rs.exitCode = kExitError;
        return false;
    }

    rs.settings.overwriteAll = (cfg.sfxFlags & SFX_OVERWRITE_DEFAULT) ? 1 : 0;
    rs.settings.askPasswordFirst = (cfg.sfxFlags & SFX_ASK_PASSWORD) ? 1 : 0;
    return true;
}

char* IsolateCommandTail(char* line) {
    if (!*line) return line;
    char terminator = *line == '"' ? '"' : ' ';
    char* p = line + 1;
    while (*p && *p != terminator) ++p;
    if (*p) ++p;
    return p;
}

bool IsFarEastCodePage(uint32_t codePage) {
    switch (codePage) {
        case 874: case 932: case 936: case 949: case 950: return true;
        default: return false;
    }
}

void FitSelfPath(const char* full, char* selfPath) {
    size_t length = strlen(full);
    if (length < kPathSize) {
        memcpy(selfPath, full, length + 1);
        ExpandLongName(selfPath);
        return;
    }
    // Too long for the field: the texts name the file by its drive and its
    // last component ("C:\...\setup.exe", "...\setup.exe" on a share);
    // the file itself is opened by its wide name (plat::OpenOwnFile). A last
    // component longer than the rest of the field is cut there, never inside
    // a double-byte character.
    const char* sep = LastSeparator(full);
    const char* last = sep ? sep + 1 : full;
    size_t n = 0;
    if (full[0] && full[1] == ':') {
        selfPath[n++] = full[0];
        selfPath[n++] = ':';
        selfPath[n++] = '\\';
    }
    for (const char* p = "...\\"; *p; ++p) selfPath[n++] = *p;
    for (const char* c = last; *c;) {
        const char* next = plat::NextChar(c);
        size_t bytes = static_cast<size_t>(next - c);
        if (n + bytes > kPathSize - 1) break;
        memcpy(selfPath + n, c, bytes);
        n += bytes;
        c = next;
    }
    selfPath[n] = 0;
}

void ExpandLongName(char* path) {
    char found[kPathSize];
    if (!plat::FindPath(path, nullptr, found, sizeof found)) return;
    // The last component begins behind the last separator character; the
    // second byte of a double-byte character (0x95 0x5C in code page 932) is
    // no separator.
    char* sep = LastSeparator(path);
    char* last = sep ? sep + 1 : path;
    // The long name replaces the last component as far as the path's field
    // (261 bytes) has room; a longer one is cut there.
    size_t room = kPathSize - 1 - static_cast<size_t>(last - path);
    size_t n = strlen(found);
    if (n > room) n = room;
    memcpy(last, found, n);
    last[n] = 0;
}

void ShutDown(RunState& rs) {
    ReleaseBlock(rs.io.window);
    ReleaseBlock(rs.io.inBuf);
    ReleaseBlock(rs.archive.digests);
    ReleaseBlock(rs.archive.piece);
    CloseIfOpen(rs.archive.file);
    CloseIfOpen(rs.entry.outputFile);
    ReleaseBlock(rs.texts.title);
    ReleaseBlock(rs.texts.infoText);
    ReleaseBlock(rs.texts.msgBuf);
    ReleaseBlock(rs.texts.catalog);
    // The password lives until the end of the process; it is wiped, not
    // merely freed, so that it does not linger in released memory.
    ForgetPassword(rs.settings);
    if (rs.ui.shell32) {
        plat::FreeSystemLibrary(rs.ui.shell32);
        rs.ui.shell32 = nullptr;
    }
}

int RunWinMain(RunState& rs, plat::Handle hInstance, char* commandTail) {

    // Preparation: nothing here ends the process; failures are ignored.
    if (IsFarEastCodePage(plat::AnsiCodePage())) {
        rs.ui.farEastFont = 1;
        rs.ui.farEastFontHandle = plat::CreateFarEastFont();
    } else {
        rs.ui.farEastFont = 0;
        rs.ui.farEastFontHandle = nullptr;
    }
    rs.ui.waitCursor = plat::SystemCursor(plat::kCursorWait);
    rs.ui.arrowCursor = plat::SystemCursor(plat::kCursorArrow);

    // The current folder becomes the executable's folder ("." in the folder
    // field stands for it); for a file in a drive's root that is the bare
    // drive letter with its colon. A path without any backslash leaves the
    // current folder as it is. The cut is the last separator character, not
    // the second byte of a double-byte character of the file's own name.
    // A name that fills the buffer may have been cut: its folder is not
    // known and the current folder stays.
    char folder[512];
    uint32_t folderLength = plat::ModuleFileName(folder, sizeof folder);
    if (folderLength != 0 && folderLength < sizeof folder - 1) {
        char* cut = LastSeparator(folder);
        if (cut) {
            *cut = 0;
            plat::SetCurrentFolder(folder);
        }
    }

    rs.ui.hInstance = hInstance;
    plat::SetQuietErrorMode();
    uint32_t version = plat::HostVersion();

    rs.ui.shell32 = plat::LoadSystemLibrary("Shell32.dll");
    if (rs.ui.shell32) {
        rs.ui.pSHBrowseForFolder = plat::LibraryEntry(rs.ui.shell32, "SHBrowseForFolder");
        rs.ui.pSHGetMalloc = plat::LibraryEntry(rs.ui.shell32, "SHGetMalloc");
        rs.ui.pSHGetPathFromIDList = plat::LibraryEntry(rs.ui.shell32, "SHGetPathFromIDList");
    }

    rs.texts.title = static_cast<char*>(plat::AllocZeroed(kTitleSize));
    rs.texts.infoText = static_cast<char*>(plat::AllocZeroed(kInfoTextSize));
    rs.texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));

    // The own path of the texts. The module's name may be longer than the
    // field (a start from a deep folder): it is read whole, then fitted.
    if (char* moduleName = static_cast<char*>(plat::AllocZeroed(kModuleNameSize))) {
        if (plat::ModuleFileName(moduleName, kModuleNameSize) != 0) FitSelfPath(moduleName, rs.archive.selfPath);
        plat::Free(moduleName);
    } else if (plat::ModuleFileName(rs.archive.selfPath, kPathSize) != 0) {
        ExpandLongName(rs.archive.selfPath);
    }

    // The start-up recovery point: a fatal error anywhere outside an
    // extraction run has shown its box already; start-up ends at once and
    // releases nothing.
    bool shutDown = false;
    int aborted = RunRecoverable([&] { shutDown = CheckAndRunDialog(rs, version, commandTail); });
    if (aborted == 0 && shutDown) ShutDown(rs);
    // The folder made under TEMP goes however the process ends here, once
    // every file in it is closed.
    RemoveTempTarget(rs);
    if (aborted != 0) return ExitCodeFor(aborted);
    return rs.programWaited ? static_cast<int>(rs.programExitCode) : rs.exitCode;
}
