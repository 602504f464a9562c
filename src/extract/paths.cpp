// Target paths, folders and the overwrite question.
#include "extract/paths.h"

#include <cstring>

#include "extract/entry_io.h"
#include "extract/names.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/path_text.h"
#include "base/report.h"
#include "base/state.h"
#include "extract/run_events.h"

namespace {

// Working buffers for joined paths: a folder of 260 characters, a separator
// and a name of 200 characters fit with room to spare.
constexpr uint32_t kWorkSize = 520;
constexpr uint32_t kQuestionSize = 320;
constexpr uint32_t kMaxPath = kPathSize - 1;  // 260 characters

template <typename C>
bool IsSep(C c) { return c == '\\' || c == '/'; }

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

[[noreturn]] void FatalWithPath(RunState& rs, uint32_t message, const char* path) { ReportWithName(rs, message, path); }

// Joins a stored entry name to the target folder. One leading separator of
// the name is dropped, so that "/docs/a" lands under the target folder. That
// holds for files and folder entries alike, and also when the target folder
// is empty (the current folder): keeping the separator would make the name
// absolute and create it at the root of the current drive.
void JoinTarget(const RunState& rs, char* work, uint32_t size, const char* name) {
    CopyBounded(work, size, rs.settings.targetFolder);
    if (IsSep(name[0])) ++name;
    if (work[0]) AppendSeparator(work, size);
    Append(work, size, name);
}

// A wide path is named in the box in its ANSI rendering.
[[noreturn]] void FatalWithPath(RunState& rs, uint32_t message, const uint16_t* path) {
    char ansi[kWorkSize];
    plat::WideToAnsi(path, ansi, sizeof ansi, false);
    FatalWithPath(rs, message, ansi);
}

bool Exists(const uint16_t* path) { return plat::FindPathW(path, nullptr, nullptr, 0); }
bool Make(const uint16_t* path) { return plat::CreateFolderW(path); }

template <typename C>
uint32_t Length(const C* s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The folders of a target path are made sure of from the drive down, one
// probe each. A run remembers the folder it last made sure of, and an entry
// in it or below it starts behind it: a folder of many files costs one walk
// down, not one for every file (each probe lists a folder, and on a path
// ten folders deep they would cost more than writing the file).
//
// The position behind the known folder when `work` lies inside it with the
// last component (from `limit` on) still ahead; null when it does not. The
// bytes compared are the known folder's own, which ended at a character:
// the same bytes end at a character here too, so a separator found behind
// them is one, not the second byte of a double-byte character.
template <typename C>
C* BehindKnownFolder(const C* known, C* work, const C* limit) {
    uint32_t k = 0;
    while (known[k] && work[k] == known[k]) ++k;
    if (k == 0 || known[k] || !IsSep(work[k]) || work + k >= limit) return nullptr;
    return work + k + 1;
}

// Remembers the folders of `work` before `limit` (which follows a separator,
// or is `work` itself when the path names no folder) as made sure of.
template <typename C>
void RememberFolder(C* known, const C* work, const C* limit) {
    uint32_t n = limit > work ? static_cast<uint32_t>(limit - work - 1) : 0;
    if (n >= kPathSize) n = 0;
    for (uint32_t i = 0; i < n; ++i) known[i] = work[i];
    known[n] = 0;
}

// Creates the folders of a wide target path up to its last component (all
// of it when it ends in a separator). UTF-16 has no double-byte characters,
// so separators are found unit by unit. (ANSI paths: CreateFolders, which
// walks them character by character.)
template <typename C>
void MakeFolderChain(RunState& rs, C* work, C* known) {
    C* limit = work + Length(work);
    while (limit > work + 1 && !IsSep(limit[-1])) --limit;
    if (limit == work + 1) limit = work;  // as PathLastComponent: no separator but the first

    C* pos = BehindKnownFolder(known, work, limit);
    if (!pos) {
        if (work[0] && work[1] == ':') {
            char drive[2] = {static_cast<char>(work[0] < 0x80 ? work[0] : '?'), 0};
            if (!IsDriveValid(drive)) FatalWithPath(rs, IDS_BAD_DRIVE, drive);
        }
        pos = work;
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
    }
    while (pos < limit) {
        // Two separators in a row leave an empty component. It names no
        // folder of its own, so it is stepped over rather than handed to the
        // system, which would refuse to create it and end the run.
        if (IsSep(*pos)) {
            *pos++ = '\\';
            continue;
        }
        while (*pos && !IsSep(*pos)) ++pos;
        C saved = *pos;
        *pos = 0;
        bool bareDrive = work[0] && work[1] == ':' && work[2] == 0;
        if (!Exists(work) && !bareDrive && !Make(work)) FatalWithPath(rs, IDS_CANT_CREATE_FOLDER, work);
        if (!saved) break;
        *pos++ = '\\';
    }
    RememberFolder(known, work, limit);
}

// The wide form of BuildTargetPath: the target folder (ANSI) and the stored
// name (UTF-16) joined in rs.entry.targetPathWide, rs.entry.targetPath its
// ANSI rendering.
//
// The wide path keeps the 260-character limit of the ANSI paths, counted in
// UTF-16 units: the target folder is an ANSI path bounded the same way, the
// dialog, the boxes and Explorer on the hosts this program serves handle no
// longer paths, and a file that could not be reached again with the usual
// tools helps nobody. Hence no "\\?\" prefix either.
void BuildWideTargetPath(RunState& rs, uint32_t tooLong) {
    uint16_t work[kWorkSize];
    uint32_t n = rs.settings.targetFolder[0] ? plat::AnsiToWide(rs.settings.targetFolder, work, kPathSize) : 0;
    if (rs.settings.targetFolder[0] && n == 0) FatalWithPath(rs, tooLong, rs.settings.targetFolder);
    const uint16_t* name = rs.entry.storedNameWide;
    if (IsSep(name[0])) ++name;
    if (n > 0 && !IsSep(work[n - 1])) work[n++] = '\\';
    while (*name && n + 1 < kWorkSize) work[n++] = *name++;
    work[n] = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (work[i] == '/') work[i] = '\\';
    if (n > kMaxPath) FatalWithPath(rs, tooLong, work);
    for (uint32_t i = 0; i <= n; ++i) rs.entry.targetPathWide[i] = work[i];
    // Two bytes a character at most: the rendering fits, and is cut to the
    // display buffer.
    char ansi[2 * kPathSize];
    plat::WideToAnsi(rs.entry.targetPathWide, ansi, sizeof ansi, false);
    CopyBounded(rs.entry.targetPath, kPathSize, ansi);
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

int BuildTargetPath(RunState& rs, uint32_t tooLong) {
    if (rs.entry.wideName) {
        BuildWideTargetPath(rs, tooLong);
        return 1;
    }
    char work[kWorkSize];
    JoinTarget(rs, work, sizeof work, rs.entry.storedName);

    for (char* p = work; *p; ++p)
        if (*p == '/') *p = '\\';
    // Longer targets cannot be created on the system and do not fit the
    // path buffers; refuse them, naming as much of the path as the message holds.
    if (BoundedLength(work, sizeof work) > kMaxPath) FatalWithPath(rs, tooLong, work);
    CopyBounded(rs.entry.targetPath, kPathSize, work);
    return 1;
}

int CreateFolders(RunState& rs) {
    if (rs.entry.wideName) {
        uint16_t wide[kPathSize];
        for (uint32_t i = 0; i < kPathSize; ++i)
            if ((wide[i] = rs.entry.targetPathWide[i]) == 0) break;
        MakeFolderChain(rs, wide, rs.knownFolder.wide);
        return 1;
    }
    char work[kWorkSize];
    CopyBounded(work, sizeof work, rs.entry.targetPath);

    char* limit = PathLastComponent(work);
    char* pos = BehindKnownFolder(rs.knownFolder.ansi, work, limit);
    if (!pos) {
        if (work[0] && work[1] == ':' && !IsDriveValid(work)) {
            work[1] = 0;
            FatalWithPath(rs, IDS_BAD_DRIVE, work);
        }
        pos = work;
        if (IsSep(work[0]) && IsSep(work[1])) {
            // A UNC path: the server and the share are never probed or created.
            pos = SkipComponent(work + 2);
            if (*pos) pos = SkipComponent(pos + 1);
        }
        if (IsSep(*pos)) ++pos;
    }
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
    RememberFolder(rs.knownFolder.ansi, work, limit);
    return 1;
}

void ForgetKnownFolder(FolderCache& known) {
    known.ansi[0] = 0;
    known.wide[0] = 0;
}

// One copy each, called from the loops over either form (kept out of line:
// the extractor's code stays small).
[[gnu::noinline]] uint32_t PathUnit(const void* path, bool wide, uint32_t i) {
    return wide ? static_cast<const uint16_t*>(path)[i] : static_cast<const uint8_t*>(path)[i];
}

[[gnu::noinline]] uint32_t PutAscii(void* path, bool wide, uint32_t at, const char* text) {
    uint32_t i = 0;
    do {
        if (wide)
            static_cast<uint16_t*>(path)[at + i] = static_cast<uint8_t>(text[i]);
        else
            static_cast<uint8_t*>(path)[at + i] = static_cast<uint8_t>(text[i]);
    } while (text[i++]);
    return at + i - 1;
}

namespace {

const void* TargetOf(const RunState& rs) {
    return rs.entry.wideName ? static_cast<const void*>(rs.entry.targetPathWide) : rs.entry.targetPath;
}

// Where the target path's last component starts, in units. An ANSI path is
// walked by characters: the second byte of a double-byte character may be
// that of a '\'.
uint32_t LastComponentAt(const RunState& rs) {
    if (!rs.entry.wideName)
        return static_cast<uint32_t>(PathLastComponent(rs.entry.targetPath) - rs.entry.targetPath);
    uint32_t at = 0;
    for (uint32_t i = 1; rs.entry.targetPathWide[i]; ++i)
        if (rs.entry.targetPathWide[i] == '\\') at = i + 1;
    return at;
}

// True when the entry's last component found another file by that file's
// short name (LONGFI~1.TXT for LONGFILENAME.TXT): the name the system keeps
// for what it found differs from the entry's. Every short name the system
// makes holds a '~'; a name without one, or one differing in the case of
// its letters alone, is the file itself (bit 5 is their case; no short name
// differs from its long name in that bit alone).
bool NamesAnotherFile(const void* name, const void* found, bool wide) {
    bool tilde = false, differ = false;
    for (uint32_t i = 0; PathUnit(name, wide, i); ++i) tilde |= PathUnit(name, wide, i) == '~';
    for (uint32_t i = 0, n, f; (n = PathUnit(name, wide, i)) | (f = PathUnit(found, wide, i)); ++i) {
        differ |= (n | 0x20) != (f | 0x20);
        if (!n || !f) break;
    }
    return tilde && differ;
}

}  // namespace

int ConfirmOverwrite(RunState& rs) {
    bool wide = rs.entry.wideName;
    uint32_t& attributes = rs.entry.targetAttributes;
    attributes = 0;
    uint16_t found[kPathSize];  // the name the system keeps for what is there
    if (!(wide ? plat::FindPathW(rs.entry.targetPathWide, &attributes, found, kPathSize)
               : plat::FindPath(rs.entry.targetPath, &attributes, reinterpret_cast<char*>(found), kPathSize))) {
        attributes = 0;
        return 1;
    }
    // An entry named like another file's short name would be asked about,
    // and written over, that other file. It is refused with a box naming it,
    // as names that cannot be written safely are: skipped quietly, a file of
    // the archive would be missing without a word. Checked whether or not
    // overwriting was chosen beforehand.
    if (NamesAnotherFile(static_cast<const uint8_t*>(TargetOf(rs)) + LastComponentAt(rs) * (wide ? 2 : 1), found, wide))
        ReportWithName(rs, IDS_SHORT_NAME, rs.entry.targetPath);
    if (rs.settings.overwriteAll) return 1;
    // The question names the target path, and so do the boxes after it; the
    // status line the dialog may draw before the question still shows the
    // entry's name.
    char question[kQuestionSize];
    char shown[kReadableNameSize];
    plat::FormatText(question, sizeof question, GetMessageText(rs.texts, IDS_OVERWRITE_QUERY),
                     ReadableName(shown, rs.entry.targetPath));
    OverwriteAnswer answer = EventsOf(rs).AskOverwrite({question, rs.entry.targetPath, rs.entry.header.uncompressedSize,
                                                        rs.entry.header.compressedSize,
                                                        MeterPosition(rs.settings, rs.progress)});
    CopyBounded(rs.entry.displayName, kPathSize, rs.entry.targetPath);
    // The user may have changed the disk's folders while the question was up.
    ForgetKnownFolder(rs.knownFolder);
    if (answer == OverwriteAnswer::kOverwrite) return 1;
    if (answer == OverwriteAnswer::kKeep) return 0;
    AbortRun(kAbortCancelled);  // Cancel, Esc or the close box
}

uint32_t TempPathFor(RunState& rs, void* out) {
    // The name is made of characters an entry could use too; a file is only
    // ever made new (plat::CreateNewFile) or renamed without replacing
    // (kMoveReplace unset), so a name taken already is never another's file
    // lost: the caller takes the next number.
    bool wide = rs.entry.wideName;
    char name[16];
    plat::FormatText(name, sizeof name, "~KV%05X.TMP", ++rs.entry.tempSerial);
    uint32_t cut = LastComponentAt(rs);
    memcpy(out, TargetOf(rs), cut << wide);
    return PutAscii(out, wide, cut, name);
}

[[gnu::noinline]] void PlaceOutputFile(RunState& rs) {
    bool wide = rs.entry.wideName;
    const void* target = TargetOf(rs);
    uint32_t attributes = rs.entry.targetAttributes;
    // Overwriting was agreed to (or chosen beforehand) for whatever file is
    // there: a read-only, hidden or system file is replaced as any other.
    // Its attributes are cleared right before (MoveFileEx replaces no
    // read-only file); the new file has the normal attributes it was made
    // with, as every file a run writes. Should the old file stay after all
    // (Cancel below), it gets its attributes back.
    constexpr uint32_t kKeptApart = 0x7;  // read-only, hidden, system
    if (attributes & kKeptApart) plat::SetAttributes(target, wide, plat::kAttrNormal);
    while (!plat::RenameFile(rs.entry.tempPath, target, wide, plat::kMoveReplace)) {
        // A program or DLL in use is not replaced: the user may close it
        // and try again, or end the run; the file stays as it was.
        char shown[kReadableNameSize];
        plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, IDS_FILE_IN_USE),
                         ReadableName(shown, rs.entry.targetPath));
        if (!AskRetryCancel(rs, rs.texts.msgBuf)) {
            if (attributes & kKeptApart) plat::SetAttributes(target, wide, attributes);
            AbortRun(kAbortCancelled);
        }
    }
}
