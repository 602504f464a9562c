// Reads of the open volume and forward skips (extract/archive_io.h).
#include "extract/archive_io.h"

#include <cstdint>
#include <cstring>

#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"
#include "decode/sha256.h"
#include "platform/platform.h"

namespace {

// Reads piece `piece` of the open volume into the piece buffer and holds it
// against its slot in the digest record (sfx_config.h): the piece behind a
// volume's last one is empty, and so is what is read there. A piece that
// does not match, or has no slot, ends the run.
void LoadPiece(RunState& rs, uint32_t piece) {
    ArchiveFile& a = rs.archive;
    a.pieceHeld = piece + 1;
    int64_t start = static_cast<int64_t>(piece) * kDigestPiece;
    int32_t got = plat::SeekFile(a.file, start, plat::kSeekSet) == start ? plat::ReadFile(a.file, a.piece, kDigestPiece) : 0;
    a.pieceLength = got < 0 ? 0 : static_cast<uint32_t>(got);
    uint8_t sum[kSha256Size];
    Sha256(a.piece, a.pieceLength, sum);
    // Start-up made sure the record holds its slots.
    const uint8_t* d = a.digests;
    uint32_t volume = a.currentDisk - 1u, slots = LoadLe32(d + 4);
    if (volume >= LoadLe32(d) || piece >= slots || memcmp(sum, d + 8 + kSha256Size * (volume * slots + piece), kSha256Size) != 0)
        ShowFatalError(rs, GetMessageText(rs.texts, IDS_ARCHIVE_CHANGED));
}

}  // namespace

void SkipForward(RunState& rs, uint64_t count) {
    ArchiveFile& a = rs.archive;
    // A checked volume's position is the reader's own: a skip past the end
    // reads as no piece there.
    if (a.checked) {
        a.at += count;
        return;
    }
    if (count == 0) return;
    int64_t at = plat::SeekFile(a.file, 0, plat::kSeekCur);
    if (at < 0 || count > static_cast<uint64_t>(INT64_MAX - at)) SeekFailed(rs, UINT64_MAX);
    uint64_t to = static_cast<uint64_t>(at) + count;
    if (plat::SeekFile(a.file, static_cast<int64_t>(count), plat::kSeekCur) != static_cast<int64_t>(to))
        SeekFailed(rs, to);
}

void SeekFailed(RunState& rs, uint64_t position) {
    bool line95 = (plat::HostVersion() & 0x80000000u) != 0;
    ShowFatalError(rs, GetMessageText(rs.texts, line95 && position > 0x7FFFFFFFu ? IDS_TOO_LARGE : IDS_SEEK_ERROR));
}

int32_t ReadArchive(RunState& rs, void* buffer, uint32_t count) {
    ArchiveFile& archive = rs.archive;
    if (archive.checked) {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < count) {
            uint32_t piece = static_cast<uint32_t>(archive.at / kDigestPiece);
            if (piece + 1 != archive.pieceHeld) LoadPiece(rs, piece);
            uint32_t in = static_cast<uint32_t>(archive.at) & (kDigestPiece - 1);
            if (in >= archive.pieceLength) break;
            uint32_t n = archive.pieceLength - in;
            if (n > count - done) n = count - done;
            memcpy(out + done, archive.piece + in, n);
            done += n;
            archive.at += n;
        }
        return static_cast<int32_t>(done);
    }
    if (archive.partEnd) {
        // A position the seek cannot report lies beyond any partEnd.
        int64_t at = plat::SeekFile(archive.file, 0, plat::kSeekCur);
        uint64_t left = at >= 0 && static_cast<uint64_t>(at) < archive.partEnd
                            ? archive.partEnd - static_cast<uint64_t>(at) : 0;
        if (count > left) count = static_cast<uint32_t>(left);
    }
    return plat::ReadFile(archive.file, buffer, count);
}

void StartVolume(ArchiveFile& archive, bool ownFile) {
    archive.checked = archive.digests && !ownFile;
    archive.at = 0;
    archive.pieceHeld = 0;
}
