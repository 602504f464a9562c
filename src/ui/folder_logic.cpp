// Default target folder (see folder_logic.h).
#include "ui/folder_logic.h"

#include <cstring>

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/messages.h"
#include "base/state.h"

// Environment values are read with room for 260 characters; the Windows
// folder with 250, which leaves room for "\TEMP" behind it.
static constexpr uint32_t kEnvReadSize = 261;
static constexpr uint32_t kWindowsReadSize = 250;

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasUnsupportedChars(const char* path) {
    if (!path) return false;
    const char* p = path;
    while (*p) {
        const char* next = plat::NextChar(p);
        if (next == p) break;   // defensive: never loop in place
        if (next - p > 1 && (IsSeparator(p[0]) || IsSeparator(p[1]))) return true;
        p = next;
    }
    return false;
}

bool TryEnvFolder(const char* name, char* buf) {
    uint32_t n = plat::EnvVariable(name, buf, kEnvReadSize);
    // A value of 261 characters or more does not fit; it is skipped rather
    // than cut, since a cut path names some other folder.
    if (n == 0 || n >= kEnvReadSize) {
        buf[0] = 0;
        return false;
    }
    return buf[0] != 0 && !HasUnsupportedChars(buf);
}

bool EnsureTempSubfolder(const RunState& rs, char* buf) {
    AppendSeparator(buf, kFolderCandidateSize);
    size_t len = strlen(buf);
    const char* temp = GetMessageText(rs.texts, IDS_TEMP);
    size_t add = strlen(temp);
    if (len + add >= kFolderCandidateSize) return false;
    memcpy(buf + len, temp, add + 1);
    uint32_t attributes = 0;
    if (ProbePath(buf, &attributes) != 0) return MakeFolder(buf) == 0;
    return attributes == plat::kAttrFolder;
}

bool TryWindowsTempFolder(const RunState& rs, char* buf) {
    uint32_t n = plat::WindowsFolder(buf, kWindowsReadSize);
    // A result as large as the buffer is the size the call would have
    // needed: the buffer holds no path then.
    if (n == 0 || n >= kWindowsReadSize) {
        buf[0] = 0;
        return false;
    }
    return EnsureTempSubfolder(rs, buf) && !HasUnsupportedChars(buf);
}

bool ChooseDefaultFolder(const RunState& rs, char* folder) {
    char candidate[kFolderCandidateSize] = {};
    if (!TryEnvFolder("TMP", candidate) && !TryEnvFolder("TEMP", candidate) &&
        !TryWindowsTempFolder(rs, candidate))
        return false;
    StripTrailingBackslash(candidate);
    size_t n = strlen(candidate);
    if (n >= kPathSize) return false;   // cannot happen with the read limits above
    memcpy(folder, candidate, n + 1);
    return true;
}

void PrepareTargetFolder(RunState& rs) {
    if (rs.settings.targetFolder[0] == 0) {
        ChooseDefaultFolder(rs, rs.settings.targetFolder);
        return;
    }
    if (strcmp(rs.settings.targetFolder, ".") == 0) {
        // "." stands for the folder the extractor was started from, which
        // start-up made the current folder. When it cannot be read (or does
        // not fit), "." stays and still means that folder.
        char current[kPathSize];
        uint32_t n = plat::CurrentFolder(current, kPathSize);
        if (n > 0 && n < kPathSize) memcpy(rs.settings.targetFolder, current, n + 1);
    }
}

void RemoveTempFolder(Settings& settings) {
    char* folder = settings.tempFolder;
    if (!folder[0]) return;
    for (int t = 1; !plat::RemoveTree(folder); ++t) {
        if (t == kRemoveTries) {
            plat::RemoveTreeLater(folder);
            break;
        }
        plat::Sleep(kRemovePauseMs);
    }
    folder[0] = 0;
}
