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

bool ComposeArchiverCommand(const char* registered, const char* path, bool zipVolumes, char* out,
                            uint32_t size) {
    if (size == 0) return false;
    out[0] = 0;
    size_t len = 0;
    // The program part ends at the first blank, which stays; whatever
    // followed it (normally the argument placeholder) is dropped. Quotation
    // marks are not respected.
    const char* blank = strchr(registered, ' ');
    size_t program = blank ? static_cast<size_t>(blank - registered) + 1 : strlen(registered);
    if (program >= size) return false;
    memcpy(out, registered, program);
    out[program] = 0;
    len = program;
    // A command registered without any blank is the bare program: it gets
    // the blank that separates it from the path.
    if (!blank && !Append(out, len, size, " ")) return false;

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
