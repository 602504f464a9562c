// The header strings area between the extractor and the archive: five
// NUL-terminated strings (default folder, reserved, start-up message, title,
// info text) that the builder wrote, and with SFX_RUN_PROGRAM a sixth, the
// command line to start after a completed run.
#include <cstring>

#include "extract/volume.h"
#include "platform/platform.h"
#include "startup/init.h"
#include "base/report.h"
#include "base/state.h"

namespace {

// Walks the area one string at a time. The area comes from the file and is
// not trusted: a string longer than its destination is cut at the
// destination's capacity, and strings missing because the area ends before
// their NUL read as empty. Nothing outside the area is read.
struct StringWalker {
    const uint8_t* area;
    uint32_t length;
    uint32_t pos = 0;

    // Copies the next string into dest (capacity bytes, NUL included), or
    // only skips it when dest is null. Returns its full length.
    uint32_t Next(char* dest, uint32_t capacity) {
        uint32_t start = pos;
        while (pos < length && area[pos] != 0) ++pos;
        uint32_t n = pos - start;
        if (pos < length) ++pos;  // over the NUL
        if (dest) {
            uint32_t copy = n < capacity - 1 ? n : capacity - 1;
            memcpy(dest, area + start, copy);
            dest[copy] = 0;
        }
        return n;
    }
};

}  // namespace

void ReadHeaderStrings(RunState& rs) {
    const SfxConfig& cfg = *rs.settings.cfg;
    if (cfg.headerStringsOffset == 0) return;
    // A negative length wraps to a huge one; an area longer than the reader's
    // buffer is refused as a corrupt header rather than read past it.
    uint32_t n = cfg.firstRecordOffset - cfg.headerStringsOffset;
    if (n > kHeaderStringsMax) ReportHeaderCorrupt(rs);

    if (rs.archive.spanned) RequestVolume(rs, 1, 1);

    if (plat::SeekFile(rs.archive.file, cfg.headerStringsOffset, plat::kSeekSet) != cfg.headerStringsOffset)
        ReportHeaderCorrupt(rs);
    uint8_t area[kHeaderStringsMax];
    if (plat::ReadFile(rs.archive.file, area, n) != static_cast<int32_t>(n)) ReportHeaderCorrupt(rs);

    // Strings are copied byte for byte: no code-page conversion.
    StringWalker walk{area, n};
    walk.Next(rs.settings.targetFolder, kPathSize);
    walk.Next(nullptr, 0);
    uint32_t messageAt = walk.pos;
    if (walk.Next(nullptr, 0) > 0) {
        rs.texts.startupMessage = static_cast<char*>(plat::AllocZeroed(kStartupMessageSize));
        if (!rs.texts.startupMessage) ReportHeaderCorrupt(rs);
        StringWalker again{area, n, messageAt};
        again.Next(rs.texts.startupMessage, kStartupMessageSize);
    } else {
        rs.texts.startupMessage = nullptr;
    }
    if (cfg.sfxFlags & SFX_CUSTOM_TITLE)
        walk.Next(rs.texts.title, kTitleSize);
    else
        walk.Next(nullptr, 0);
    walk.Next(rs.texts.infoText, kInfoTextSize);
    if (cfg.sfxFlags & SFX_RUN_PROGRAM) {
        // A command cut short would start some other program: it must be
        // there whole, with its NUL inside the area and room in the field.
        uint32_t n = walk.Next(rs.settings.runCommand, kRunCommandSize);
        if (n == 0 || n >= kRunCommandSize || walk.pos > walk.length || area[walk.pos - 1] != 0)
            ReportHeaderCorrupt(rs);
    }
}
