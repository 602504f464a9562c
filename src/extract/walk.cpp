// One extraction run: the recovery point, and the walk over the archive's
// records front to back, dispatching on each record's signature.
#include <cstring>

#include "extract/archive_io.h"
#include "extract/extract.h"
#include "extract/paths.h"
#include "extract/run_events.h"
#include "extract/volume.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"

namespace {

constexpr uint32_t kCentralFixed = 42;
constexpr uint32_t kEndFixed = 18;
constexpr uint16_t kMaxNameLength = 200;

bool Matches(const uint8_t sig[4], const char* stored) { return memcmp(sig, stored, 4) == 0; }

// The Zip64 end record (tail 06 06) and its locator (06 07) stand between
// the central directory and the end record. Their tails are compared as
// bytes and the leading "PK" with the end record's signature, so the stub
// holds no further signature for a scan of the file to stumble on.
constexpr uint8_t kZip64Tag = 6;
constexpr uint8_t kZip64EndTail = 6;
constexpr uint8_t kZip64LocatorTail = 7;
// Behind the locator's signature: the record's disk, its offset and the
// number of disks.
constexpr uint32_t kZip64LocatorFixed = 16;
// Behind the Zip64 end record's signature: the size of the rest of it.
constexpr uint32_t kZip64EndSizeField = 8;
// The rest of a Zip64 end record: 44 fixed bytes and an extensible data
// sector that no writer fills with more than a few kilobytes. A larger size
// is damage, not a record to step over.
constexpr uint64_t kZip64EndMaxRest = 0x10000;

bool IsZip64Record(const uint8_t sig[4], const char* end, uint8_t tail) {
    return sig[0] == static_cast<uint8_t>(end[0]) && sig[1] == static_cast<uint8_t>(end[1]) && sig[2] == kZip64Tag &&
           sig[3] == tail;
}

}  // namespace

int RunExtraction(RunState& rs) {
    rs.progress.bytesOut = 0;
    rs.progress.meterMark = 0;
    rs.progress.filesProcessed = 0;
    int result = ExtractAll(rs);
    rs.progress.completed = result == 0 ? 1 : 0;
    rs.exitCode = ExitCodeFor(result);
    return result;
}

int ExtractAll(RunState& rs) {
    rs.progress.inRun = 1;
    // Folders made or found by an earlier run may be gone.
    ForgetKnownFolder(rs.knownFolder);
    EventsOf(rs).Busy(true);
    int result = RunRecoverable([&] {
        if (rs.archive.spanned) RequestVolume(rs, 1, rs.archive.exeVolumes);
        // A ".ZIP" volume is a plain archive whose first record is at offset
        // 0, where the freshly opened file already stands.
        if (!(rs.archive.spanned && !rs.archive.exeVolumes)) {
            uint32_t first = rs.settings.cfg && !rs.archive.beside ? rs.settings.cfg->firstRecordOffset : 0;
            if (rs.archive.checked)
                rs.archive.at = first;
            else if (plat::SeekFile(rs.archive.file, first, plat::kSeekSet) != first)
                SeekFailed(rs, first);
        }
        WalkArchive(rs);
    });
    // A run that ended in the middle of an entry (an abort, a read or write
    // error, bad data, a wrong password) removes that entry's file, written
    // under its temporary name: a file that is cut short or wrong must not
    // look like a good one, and the file under the entry's name (an older
    // one, or none) stays as it was. The files finished before it stay.
    if (rs.entry.outputFile) {
        plat::CloseFile(rs.entry.outputFile);
        rs.entry.outputFile = 0;
    }
    if (rs.entry.unfinished) {
        plat::RemoveFile(rs.entry.tempPath, rs.entry.wideName);
        rs.entry.unfinished = 0;
    }
    EventsOf(rs).Busy(false);
    rs.progress.inRun = 0;
    return result;
}

void WalkArchive(RunState& rs) {
    for (;;) {
        uint8_t sig[4];
        if (ReadArchive(rs, sig, 4) != 4) {
            if (!rs.archive.spanned) ReportReadError(rs, kReadSignature);
            RequestVolume(rs, static_cast<uint16_t>(rs.archive.currentDisk + 1), rs.archive.exeVolumes);
            if (ReadArchive(rs, sig, 4) != 4) ReportReadError(rs, kReadSignatureNextVolume);
        }
        if (Matches(sig, rs.archive.sigLocal)) {
            ExtractEntry(rs);
        } else if (Matches(sig, rs.archive.sigDescriptor)) {
            // In a spanned set: the spanning marker at the start of the data.
            if (!rs.archive.spanned) ShowFatalError(rs, GetMessageText(rs.texts, IDS_BAD_HEADER));
        } else if (Matches(sig, rs.archive.sigCentral)) {
            // A spanned set ends at its first central header: the central
            // directory may lie on a disk that is never needed.
            if (rs.archive.spanned) return;
            SkipCentralRecord(rs);
        } else if (Matches(sig, rs.archive.sigEnd)) {
            ReadEndRecord(rs);
            return;
        } else if (IsZip64Record(sig, rs.archive.sigEnd, kZip64EndTail)) {
            SkipZip64EndRecord(rs);
        } else if (IsZip64Record(sig, rs.archive.sigEnd, kZip64LocatorTail)) {
            uint8_t fixed[kZip64LocatorFixed];
            if (ReadArchive(rs, fixed, kZip64LocatorFixed) != static_cast<int32_t>(kZip64LocatorFixed))
                ReportReadError(rs, kReadEndRecord);
        } else if (Matches(sig, rs.archive.sigSpan)) {
            // The temporary spanning marker: nothing follows it.
        } else if (!rs.archive.spanned) {
            ShowFatalError(rs, GetMessageText(rs.texts, IDS_BAD_HEADER));
        }
        // In a spanned set unknown bytes are stepped over four at a time.
    }
}

void SkipCentralRecord(RunState& rs) {
    uint8_t fixed[kCentralFixed];
    if (ReadArchive(rs, fixed, kCentralFixed) != static_cast<int32_t>(kCentralFixed))
        ReportReadError(rs, kReadCentralRecord);
    uint16_t nameLength = LoadLe16(fixed + 24);
    if (nameLength > kMaxNameLength) ShowFatalError(rs, GetMessageText(rs.texts, IDS_NAME_TOO_LONG));
    ReadEntryName(rs, nameLength, rs.entry.storedName);
    SkipForward(rs, LoadLe16(fixed + 26));
    SkipForward(rs, LoadLe16(fixed + 28));
}

void SkipZip64EndRecord(RunState& rs) {
    uint8_t size[kZip64EndSizeField];
    if (ReadArchive(rs, size, kZip64EndSizeField) != static_cast<int32_t>(kZip64EndSizeField))
        ReportReadError(rs, kReadEndRecord);
    uint64_t rest = LoadLe64(size);
    if (rest > kZip64EndMaxRest) ShowFatalError(rs, GetMessageText(rs.texts, IDS_BAD_HEADER));
    SkipForward(rs, rest);
}

void ReadEndRecord(RunState& rs) {
    uint8_t fixed[kEndFixed];
    if (ReadArchive(rs, fixed, kEndFixed) != static_cast<int32_t>(kEndFixed))
        ReportReadError(rs, kReadEndRecord);
    SkipForward(rs, LoadLe16(fixed + 16));
}
