// Companion archiver launch (see archiver_logic.h).
#include "ui/archiver_logic.h"

#include <cstring>

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/messages.h"
#include "base/state.h"

// Appends src to out (holding len bytes) when it fits in size bytes.
static bool Append(char* out, size_t& len, uint32_t size, const char* src) {
    size_t add = strlen(src);
    if (len + add >= size) return false;
    memcpy(out + len, src, add + 1);
    len += add;
    return true;
}

// Where the program of an unquoted command ends, as Windows reads a program
// path with blanks: behind the first ".exe" (in any case) that a blank or
// the end follows; without one, at the first blank.
static const char* ProgramEnd(const char* p) {
    for (const char* q = p; *q; ++q)
        if (q[0] == '.' && (q[1] | 0x20) == 'e' && (q[2] | 0x20) == 'x' && (q[3] | 0x20) == 'e' &&
            (q[4] == ' ' || !q[4]))
            return q + 4;
    const char* blank = strchr(p, ' ');
    return blank ? blank : p + strlen(p);
}

bool ComposeArchiverCommand(const char* registered, const char* path, bool zipVolumes, char* out,
                            uint32_t size) {
    if (size == 0) return false;
    out[0] = 0;
    // The program: the text between the first pair of double quotes, or the
    // unquoted path up to ProgramEnd. Whatever follows it (normally the
    // argument placeholder) is dropped. It is quoted again when it was
    // quoted or holds a blank, so that nothing else can be read from it.
    bool quoted = registered[0] == '"';
    const char* program = registered + quoted;
    const char* end = quoted ? strchr(program, '"') : ProgramEnd(program);
    if (!end) end = program + strlen(program);
    size_t n = static_cast<size_t>(end - program);
    bool quote = quoted;
    for (size_t i = 0; i < n; ++i)
        if (program[i] == ' ') quote = true;
    if (n + 2 >= size) return false;
    size_t len = 0;
    if (quote) out[len++] = '"';
    memcpy(out + len, program, n);
    len += n;
    if (quote) out[len++] = '"';
    out[len] = 0;
    if (!Append(out, len, size, " ")) return false;

    // The path, with the extension of its file name replaced for .zip volumes
    // (everything from the last '.' of the name, as the volumes are named;
    // a name without a '.' gets ".zip" appended).
    char file[kArchiverCommandSize];
    size_t pathLen = strlen(path);
    if (pathLen >= sizeof file) return false;
    memcpy(file, path, pathLen + 1);
    if (zipVolumes) {
        char* name = PathLastComponent(file);
        char* dot = strrchr(name, '.');
        size_t keep = dot ? static_cast<size_t>(dot - file) : pathLen;
        if (keep + 4 >= sizeof file) return false;
        memcpy(file + keep, ".zip", 5);
    }
    return Append(out, len, size, "\"") && Append(out, len, size, file) && Append(out, len, size, "\"");
}

static bool ReportNotFound(RunState& rs) {
    plat::ShowMessageBox(rs.ui.hMainDlg, GetMessageText(rs.texts, IDS_ARCHIVER_NOT_FOUND), kCaption, plat::kMbOk);
    return false;
}

bool RunArchiver(RunState& rs) {
    // Holding SHIFT is the way to see the not-found message on purpose.
    if (plat::ShiftKeyDown()) return ReportNotFound(rs);
    char registered[kArchiverCommandSize] = {};
    int32_t readSize = kArchiverReadSize;
    if (plat::ReadClassesRootValue(kArchiverKey, registered, &readSize) != 0) return ReportNotFound(rs);
    registered[kArchiverCommandSize - 1] = 0;
    uint32_t flags = rs.settings.cfg ? rs.settings.cfg->sfxFlags : 0;
    bool zipVolumes = (flags & SFX_SPANNED) && !(flags & SFX_EXE_VOLUMES);
    char command[kArchiverCommandSize];
    if (!ComposeArchiverCommand(registered, rs.archive.selfPath, zipVolumes, command, sizeof command))
        return ReportNotFound(rs);
    return plat::StartCommand(command) > 31;
}
