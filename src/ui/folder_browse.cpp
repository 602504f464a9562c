// The Browse command: the shell's folder browser, through the Shell32 entry
// points that start-up looked up.
#include <windows.h>
#include <shlobj.h>

#include "base/catalog.h"
#include "base/messages.h"
#include "base/state.h"
#include "ui/dialog_ids.h"
#include "ui/ui_win32.h"

using BrowseFn = LPITEMIDLIST(WINAPI*)(LPBROWSEINFOA);
using GetMallocFn = HRESULT(WINAPI*)(IMalloc**);
using GetPathFn = BOOL(WINAPI*)(LPCITEMIDLIST, LPSTR);

static constexpr int kDisplayNameSize = 496;

void BrowseForFolder(RunState& rs) {
    auto browse = reinterpret_cast<BrowseFn>(rs.ui.pSHBrowseForFolder);
    auto getMalloc = reinterpret_cast<GetMallocFn>(rs.ui.pSHGetMalloc);
    auto getPath = reinterpret_cast<GetPathFn>(rs.ui.pSHGetPathFromIDList);
    if (!browse || !getMalloc || !getPath) return;
    IMalloc* malloc = nullptr;
    if (getMalloc(&malloc) != 0 || !malloc) return;

    char displayName[kDisplayNameSize] = {};
    BROWSEINFOA bi = {};
    bi.hwndOwner = static_cast<HWND>(rs.ui.hMainDlg);
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = displayName;
    bi.lpszTitle = GetMessageText(rs.texts, IDS_BROWSE_TITLE);
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST item = browse(&bi);
    if (item) {
        // The path goes through a MAX_PATH buffer of its own first, so a
        // failed conversion leaves the target folder as it was.
        char path[MAX_PATH + 1] = {};
        if (getPath(item, path) && lstrlenA(path) < static_cast<int>(kPathSize)) {
            lstrcpynA(rs.settings.targetFolder, path, kPathSize);
            SetDlgItemTextA(static_cast<HWND>(rs.ui.hMainDlg), IDC_FOLDER, rs.settings.targetFolder);
        }
        malloc->Free(item);
    }
    malloc->Release();
}
