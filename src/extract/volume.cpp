// Spanned sets: the disk prompts, the volume label check and the volume
// files, each named like the extractor with ".EXE" or ".ZIP".
#include "extract/volume.h"

#include "extract/archive_io.h"
#include "extract/paths.h"
#include "extract/run_events.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/path_text.h"
#include "base/pe_signature.h"
#include "base/report.h"
#include "base/state.h"

namespace {

constexpr uint32_t kLabelSize = 32;

bool HasDriveLetter(const char* path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// The extractor's folder, for the prompt when there is no drive letter.
void ExtractorFolder(const RunState& rs, char* folder, uint32_t size) {
    uint32_t n = 0;
    while (n + 1 < size && rs.archive.selfPath[n]) {
        folder[n] = rs.archive.selfPath[n];
        ++n;
    }
    folder[n] = 0;
    // Without any separator the folder is empty.
    char* sep = LastSeparator(folder);
    *(sep ? sep : folder) = 0;
}

// Asks for disk `disk` with the catalogue's `message` (IDS_WRONG_DISK, or
// IDS_INSERT_DISK naming the drive or folder `where`), and ends the run when
// the user stops: true when the disk in the drive is to be taken as the
// wanted one.
bool AskForDisk(RunState& rs, uint16_t disk, uint32_t message, const char* where) {
    plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, message), static_cast<int>(disk), where);
    DiskPrompt prompt = message == IDS_WRONG_DISK ? DiskPrompt::kNoLabel : DiskPrompt::kInsert;
    DiskAnswer answer = EventsOf(rs).AskForDisk({rs.texts.msgBuf, disk, prompt});
    if (answer == DiskAnswer::kStop) AbortRun(kAbortStopped);
    return answer == DiskAnswer::kTakeAsIs;
}

}  // namespace

void RequestVolume(RunState& rs, uint16_t disk, uint32_t exeNaming) {
    // Another disk may go into the drive the files are written to.
    ForgetKnownFolder(rs.knownFolder);
    if (rs.archive.file) {
        plat::CloseFile(rs.archive.file);
        rs.archive.file = 0;
    }

    if (HasDriveLetter(rs.archive.selfPath)) {
        char drive[3] = {rs.archive.selfPath[0], ':', 0};
        uint16_t n = ReadVolumeNumber(drive);
        for (;;) {
            if (n != kNoVolume) {
                rs.archive.currentDisk = n;
                if (n == disk) break;
            }
            // No disk of the set: Abort, Retry or Ignore (the disk in the
            // drive is taken as the wanted one). Another disk of the set: OK
            // or Cancel.
            bool takeAsIs = AskForDisk(rs, disk, n == kNoVolume ? IDS_WRONG_DISK : IDS_INSERT_DISK, drive);
            n = takeAsIs ? disk : ReadVolumeNumber(drive);
        }
    } else {
        // Started from a UNC path (or any path without a drive letter): there
        // is no drive whose label could be read. Disk 1 is where the
        // extractor was started, so it is taken without a question. For a
        // later disk the user is asked to put that disk's file in place of
        // the current one in the extractor's folder; OK takes it as that
        // disk, Cancel ends the run.
        if (disk != 1) {
            char folder[kPathSize];
            ExtractorFolder(rs, folder, sizeof folder);
            AskForDisk(rs, disk, IDS_INSERT_DISK, folder);
        }
        rs.archive.currentDisk = disk;
    }

    char name[kSiblingNameSize];
    SiblingFileName(rs.archive.selfPath, exeNaming ? ".EXE" : ".ZIP", name);
    plat::File f = plat::OpenFile(name, plat::kOpenReadDenyWrite);
    if (f == plat::kFileError) ReportHeaderCorrupt(rs);
    rs.archive.file = f;
    StartVolume(rs.archive, disk == 1 && exeNaming);

    // Disk 1's ".EXE" volume is the extractor itself. Signed, it ends in its
    // certificate table, which is no part of the archive: the archive part
    // ends where the table begins (sfxmake makes the unsigned file's length
    // a multiple of 8, so a signer pads nothing in between). Later volumes
    // are archive data, which may well begin like a signed program (a stored
    // .exe cut at its start), and are not looked into.
    rs.archive.partEnd = 0;
    if (disk == 1 && exeNaming) {
        uint8_t head[kPeHeadSize];
        int32_t got = plat::ReadFile(f, head, kPeHeadSize);
        PeSignature sig;
        if (got > 0 && FindPeSignature(head, static_cast<uint32_t>(got), sig)) rs.archive.partEnd = sig.tableAt;
        plat::SeekFile(f, 0, plat::kSeekSet);
    }
}

uint16_t ReadVolumeNumber(const char* drive) {
    char root[4] = {drive[0], drive[0] ? drive[1] : '\0', '\\', 0};
    char label[kLabelSize] = {};
    if (!plat::VolumeLabel(root, label, kLabelSize)) return kNoVolume;
    label[kLabelSize - 1] = 0;

    static constexpr char kPrefix[] = "PKBACK#";
    for (uint32_t i = 0; i < 7; ++i)
        if (label[i] != kPrefix[i]) return kNoVolume;

    const char* p = label;
    while (*p && *p != ' ' && *p != '.') ++p;
    if (!*p) return kNoVolume;
    while (*p && (*p < '0' || *p > '9')) ++p;
    uint32_t number = 0;
    while (*p >= '0' && *p <= '9') number = (number * 10 + static_cast<uint32_t>(*p++ - '0')) & 0xFFFF;
    return static_cast<uint16_t>(number);
}
