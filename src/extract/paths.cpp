// Target paths, folders and the overwrite question, and the small path
// helpers shared with start-up and the user interface.
#include "extract/paths.h"

#include <cstring>

#include "extract/entry_io.h"
#include "platform/platform.h"
#include "startup/catalog.h"
#include "startup/report.h"
#include "startup/run_state.h"
#include "ui/ui_hooks.h"

namespace {

// Working buffers for joined paths: a folder of 260 characters, a separator
// and a name of 200 characters fit with room to spare.
constexpr uint32_t kWorkSize = 520;
constexpr uint32_t kQuestionSize = 320;
constexpr uint32_t kMaxPath = kPathSize - 1;  // 260 characters

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Length of a string held in a buffer of size bytes, never reading past it.
uint32_t BoundedLength(const char* s, uint32_t size) {
    uint32_t n = 0;
    while (n < size && s[n]) ++n;
    return n;
}

// Appends src to dst (a buffer of size bytes) as far as it fits; returns
// false when something was cut off.
bool Append(char* dst, uint32_t size, const char* src) {
    uint32_t n = BoundedLength(dst, size);
    if (n >= size) return false;
    while (*src && n + 1 < size) dst[n++] = *src++;
    dst[n] = 0;
    return *src == 0;
}

void CopyBounded(char* dst, uint32_t size, const char* src) {
    if (size == 0) return;
    dst[0] = 0;
    Append(dst, size, src);
}

[[noreturn]] void FatalWithPath(RunState& rs, uint32_t message, const char* path) {
    plat::FormatText(rs.msgBuf, kMsgBufSize, GetMessageText(rs, message), path);
    ShowFatalError(rs, rs.msgBuf);
}

// Joins a stored entry name to the target folder. One leading separator of
// the name is dropped, so that "/docs/a" lands under the target folder. That
// holds for files and folder entries alike, and also when the target folder
// is empty (the current folder): keeping the separator would make the name
// absolute and create it at the root of the current drive.
void JoinTarget(const RunState& rs, char* work, uint32_t size, const char* name) {
    CopyBounded(work, size, rs.targetFolder);
    if (IsSep(name[0])) ++name;
    if (work[0]) AppendSeparator(work, size);
    Append(work, size, name);
}

}  // namespace

bool IsNameInsideTarget(const char* name) {
    // The one leading separator that the join drops.
    if (IsSep(name[0])) ++name;
    // Still absolute: "//x", or a UNC name \\server\share\x.
    if (IsSep(name[0])) return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        // A drive letter ("C:x"), and any other ':' (alternate data streams,
        // device names) has no place in a name below the target folder.
        if (*p == ':') return false;
        if (*p && !IsSep(*p)) continue;
        // The component [component, p): refuse "..", and any other run of
        // dots and blanks with two dots or more (".. ", ". ."), which the
        // system may trim down to "..".
        uint32_t dots = 0;
        bool onlyDotsAndBlanks = p > component;
        for (const char* q = component; q < p; ++q) {
            if (*q == '.') ++dots;
            else if (*q != ' ') onlyDotsAndBlanks = false;
        }
        if (onlyDotsAndBlanks && dots >= 2) return false;
        if (!*p) break;
        component = p + 1;
    }
    return true;
}

int BuildTargetPath(RunState& rs) {
    char work[kWorkSize];
    JoinTarget(rs, work, sizeof work, rs.entryPath);

    for (char* p = work; *p; ++p)
        if (*p == '/') *p = '\\';
    // Longer targets cannot be created on the system and do not fit the
    // path buffers; refuse them, naming as much of the path as the message holds.
    if (BoundedLength(work, sizeof work) > kMaxPath) FatalWithPath(rs, IDS_CANT_CREATE_FILE, work);
    CopyBounded(rs.entryPath, kPathSize, work);
    return 1;
}

int CreateFolders(RunState& rs) {
    char work[kWorkSize];
    uint32_t entryLen = BoundedLength(rs.entryPath, kPathSize);
    if (entryLen > 0 && IsSep(rs.entryPath[entryLen - 1])) {
        // A folder entry: its stored name is joined with the target folder here.
        JoinTarget(rs, work, sizeof work, rs.entryPath);
        if (BoundedLength(work, sizeof work) > kMaxPath) {
            for (char* p = work; *p; ++p)
                if (*p == '/') *p = '\\';
            FatalWithPath(rs, IDS_CANT_CREATE_FOLDER, work);
        }
    } else {
        CopyBounded(work, sizeof work, rs.entryPath);
    }

    if (work[0] && work[1] == ':' && !IsDriveValid(work)) {
        work[1] = 0;
        FatalWithPath(rs, IDS_BAD_DRIVE, work);
    }

    char* pos = work;
    if (IsSep(work[0]) && IsSep(work[1])) {
        // A UNC path: the server and the share are never probed or created.
        pos = work + 2;
        while (*pos && !IsSep(*pos)) ++pos;
        if (*pos) {
            ++pos;
            while (*pos && !IsSep(*pos)) ++pos;
        }
    }
    if (IsSep(*pos)) ++pos;

    char* limit = PathLastComponent(work);
    while (pos < limit) {
        // Two separators in a row leave an empty component. It names no
        // folder of its own, so it is stepped over rather than handed to the
        // system, which would refuse to create it and end the run.
        if (IsSep(*pos)) {
            *pos++ = '\\';
            continue;
        }
        while (*pos && !IsSep(*pos)) ++pos;
        char saved = *pos;
        *pos = 0;
        bool bareDrive = work[0] && work[1] == ':' && work[2] == 0;
        if (ProbePath(work, nullptr) != 0 && !bareDrive && MakeFolder(work) != 0)
            FatalWithPath(rs, IDS_CANT_CREATE_FOLDER, work);
        if (!saved) break;
        *pos++ = '\\';
    }
    return 1;
}

int ConfirmOverwrite(RunState& rs) {
    if (rs.overwriteAll) return 1;
    if (ProbePath(rs.entryPath, nullptr) != 0) return 1;
    // Bring the meter up to date before the box covers the dialog.
    if (rs.meterShown) UpdateMeter(rs, MeterPosition(rs));
    CopyBounded(rs.displayName, kPathSize, rs.entryPath);
    char question[kQuestionSize];
    plat::FormatText(question, sizeof question, GetMessageText(rs, IDS_OVERWRITE_QUERY), rs.displayName);
    int answer = plat::ShowMessageBox(rs.hMainDlg, question, kCaption, plat::kMbYesNoCancel);
    if (answer == plat::kIdYes) return 1;
    if (answer == plat::kIdNo) return 0;
    AbortRun(1);  // Cancel, Esc or the close box
}

const char* PathLastComponent(const char* path) {
    size_t n = strlen(path);
    for (size_t i = n; i > 1; --i)
        if (IsSep(path[i - 1])) return path + i;
    return path;
}

char* PathLastComponent(char* path) {
    return const_cast<char*>(PathLastComponent(static_cast<const char*>(path)));
}

int IsDriveValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    return plat::DriveType(root) > 1 ? 1 : 0;
}

int ProbePath(const char* path, uint32_t* attributes) {
    uint32_t found = 0;
    if (!plat::FindPath(path, &found, nullptr, 0)) return 1;
    if (attributes && (found & plat::kAttrFolder)) *attributes = plat::kAttrFolder;
    return 0;
}

int MakeFolder(const char* path) { return plat::CreateFolder(path) ? 0 : 1; }

void AppendSeparator(char* path, uint32_t size) {
    uint32_t n = BoundedLength(path, size);
    if (n > 0 && IsSep(path[n - 1])) return;
    if (n + 1 < size) {
        path[n] = '\\';
        path[n + 1] = 0;
    }
}

void StripTrailingBackslash(char* path) {
    size_t n = strlen(path);
    if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':') path[n - 1] = 0;
}
