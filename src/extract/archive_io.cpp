// Reads of the open volume and forward skips (extract/archive_io.h).
#include "extract/archive_io.h"

#include <cstdint>

#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"
#include "platform/platform.h"

void SkipForward(RunState& rs, uint64_t count) {
    if (count == 0) return;
    int64_t at = plat::SeekFile(rs.archive.file, 0, plat::kSeekCur);
    if (at < 0 || count > static_cast<uint64_t>(INT64_MAX - at)) SeekFailed(rs, UINT64_MAX);
    uint64_t to = static_cast<uint64_t>(at) + count;
    if (plat::SeekFile(rs.archive.file, static_cast<int64_t>(count), plat::kSeekCur) != static_cast<int64_t>(to))
        SeekFailed(rs, to);
}

void SeekFailed(RunState& rs, uint64_t position) {
    bool line95 = (plat::HostVersion() & 0x80000000u) != 0;
    ShowFatalError(rs, GetMessageText(rs.texts, line95 && position > 0x7FFFFFFFu ? IDS_TOO_LARGE : IDS_SEEK_ERROR));
}

int32_t ReadArchive(ArchiveFile& archive, void* buffer, uint32_t count) {
    if (archive.partEnd) {
        // A position the seek cannot report lies beyond any partEnd.
        int64_t at = plat::SeekFile(archive.file, 0, plat::kSeekCur);
        uint64_t left = at >= 0 && static_cast<uint64_t>(at) < archive.partEnd
                            ? archive.partEnd - static_cast<uint64_t>(at) : 0;
        if (count > left) count = static_cast<uint32_t>(left);
    }
    return plat::ReadFile(archive.file, buffer, count);
}
