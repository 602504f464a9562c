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

// The separator (or the end) behind the component that starts at p.
char* SkipComponent(char* p) {
    while (*p && !IsSep(*p)) p = const_cast<char*>(plat::NextChar(p));
    return p;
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
    // This check walks bytes on purpose. Every separator the system sees is
    // a separator byte here too, so a byte walk finds every ".." the system
    // would find; the second byte of a double-byte character may split a
    // component further, which can only refuse a name, never let one pass.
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
    if (entryLen > 0 && entryLen < kPathSize && EndsWithSeparator(rs.entryPath)) {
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
        pos = SkipComponent(work + 2);
        if (*pos) pos = SkipComponent(pos + 1);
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
        pos = SkipComponent(pos);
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

// Paths are walked character by character, never byte by byte: in the
// double-byte code pages 932, 936 and 950 many characters end in the byte
// of '\' (0x5C; 0x95 0x5C is one character in code page 932), and a byte scan
// would cut such a name in the middle of a character.

const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; p = plat::NextChar(p))
        if (IsSep(*p)) last = p;
    return last;
}

char* LastSeparator(char* path) {
    return const_cast<char*>(LastSeparator(static_cast<const char*>(path)));
}

bool EndsWithSeparator(const char* path) {
    const char* lastChar = nullptr;
    for (const char* p = path; *p; p = plat::NextChar(p)) lastChar = p;
    return lastChar && IsSep(*lastChar);
}

const char* PathLastComponent(const char* path) {
    // The first character never counts as a separator.
    if (!*path) return path;
    const char* sep = LastSeparator(plat::NextChar(path));
    return sep ? sep + 1 : path;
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
    if (n + 1 >= size) return;  // no room, or no terminator in the buffer
    if (EndsWithSeparator(path)) return;
    path[n] = '\\';
    path[n + 1] = 0;
}

void StripTrailingBackslash(char* path) {
    // The last two characters and the count of characters.
    char* before = nullptr;
    char* last = nullptr;
    size_t chars = 0;
    for (char* p = path; *p; p = const_cast<char*>(plat::NextChar(p))) {
        before = last;
        last = p;
        ++chars;
    }
    if (chars > 2 && *last == '\\' && *before != '\\' && *before != ':') *last = 0;
}
