// One archive entry: from the bytes behind its local header signature to its
// closed, time-stamped and verified file (or its folder), and the skip of an
// entry that is declined.
#include <cstring>

#include "decode/zip_methods.h"
#include "extract/archive_io.h"
#include "extract/entry_io.h"
#include "extract/extract.h"
#include "extract/names.h"
#include "extract/password_check.h"
#include "extract/paths.h"
#include "extract/volume.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/path_text.h"
#include "base/report.h"
#include "base/state.h"
#include "extract/run_events.h"

namespace {

constexpr uint32_t kLocalFixed = 26;
constexpr uint16_t kMaxNameLength = 200;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDescriptor = 0x8;
constexpr uint32_t kDescriptorSize = 16;
// Signature, CRC-32 and the two sizes in 64 bits: the descriptor of an entry
// whose local extra field holds a Zip64 field.
constexpr uint32_t kZip64DescriptorSize = 24;
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

void CopyPath(char* dst, const char* src) {
    uint32_t n = 0;
    while (n + 1 < kPathSize && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
}

[[noreturn]] void Fatal(RunState& rs, uint32_t message) { ShowFatalError(rs, GetMessageText(rs.texts, message)); }

// FILETIME of 1970-01-01 (100 ns units since 1601-01-01).
constexpr uint64_t kUnixEpoch = 116444736000000000ull;
constexpr uint16_t kExtraNtfs = 0x000A;
constexpr uint16_t kExtraUnixTime = 0x5455;

// One block of an extra field: its header id, its size and its bytes.
struct ExtraBlock {
    uint16_t id;
    uint32_t size;
    const uint8_t* data;
};

// The block at `at` of an extra field of `length` bytes, moving `at` behind
// it: 1 with a block, 0 at the field's end (fewer than 4 bytes left are
// padding, not a block), -1 when the block runs past the field's end and the
// rest of the field cannot be trusted.
int NextExtraBlock(const uint8_t* extra, uint32_t length, uint32_t& at, ExtraBlock& b) {
    if (length - at < 4) return 0;
    b.id = LoadLe16(extra + at);
    b.size = LoadLe16(extra + at + 2);
    b.data = extra + at + 4;
    at += 4;
    if (b.size > length - at) return -1;
    at += b.size;
    return 1;
}

// The modification time an extra field gives exactly, as a FILETIME in UTC;
// 0 when it gives none. The NTFS field (4 reserved bytes, then tagged
// attributes; tag 1 holds the last-write, last-access and creation times)
// wins over the extended timestamp (a flags byte, then the Unix time of the
// last change when bit 0 is set). A block too short for what it says it
// holds is ignored; a block running past the field's end spoils the whole
// field, whose layout can then not be trusted.
uint64_t ExactTimeOf(const uint8_t* extra, uint32_t length) {
    uint64_t ntfs = 0, unixTime = 0;
    uint32_t at = 0;
    ExtraBlock b;
    int found;
    while ((found = NextExtraBlock(extra, length, at, b)) > 0) {
        if (b.id == kExtraNtfs) {
            for (uint32_t t = 4; t + 4 <= b.size;) {
                uint16_t tag = LoadLe16(b.data + t);
                uint32_t tagSize = LoadLe16(b.data + t + 2);
                t += 4;
                if (tagSize > b.size - t) break;
                if (tag == 1 && tagSize >= 24) ntfs = LoadLe32(b.data + t) | uint64_t(LoadLe32(b.data + t + 4)) << 32;
                t += tagSize;
            }
        } else if (b.id == kExtraUnixTime && b.size >= 5 && (b.data[0] & 1)) {
            unixTime = kUnixEpoch + uint64_t(LoadLe32(b.data + 1)) * 10000000u;
        }
    }
    if (found < 0) return 0;
    return ntfs ? ntfs : unixTime;
}

// The Zip64 field of a local extra field: 0 when there is none, 1 when it
// gives the sizes the header marks with 0xFFFFFFFF (the header keeps the
// others), -1 when it cannot. In a local header the field holds both sizes,
// uncompressed first; a field of 8 bytes serves a header that marks only one.
// A block running past the field's end ends the search.
int ReadZip64Sizes(const uint8_t* extra, uint32_t length, LocalFileHeader& h) {
    bool wideU = h.uncompressedSize == kZip64Marker, wideC = h.compressedSize == kZip64Marker;
    uint32_t at = 0;
    ExtraBlock b;
    while (NextExtraBlock(extra, length, at, b) > 0) {
        if (b.id != kExtraZip64) continue;
        if (b.size >= 16) {
            if (wideU) h.uncompressedSize = LoadLe64(b.data);
            if (wideC) h.compressedSize = LoadLe64(b.data + 8);
        } else if (b.size >= 8 && !(wideU && wideC)) {
            if (wideU) h.uncompressedSize = LoadLe64(b.data);
            if (wideC) h.compressedSize = LoadLe64(b.data);
        } else if (wideU || wideC) {
            return -1;
        }
        return 1;
    }
    return 0;
}

// Reads the local extra field (at most 65,535 bytes, into the input buffer,
// which holds no entry data yet) for its exact time, its Zip64 sizes and,
// for method 99, the AES field. A field cut short by the volume's end gives
// none of them; the read of the data reports the short file. A header that
// marks a size for the Zip64 field when no field gives it is damaged: its
// data cannot be found.
void ReadExtraField(RunState& rs) {
    uint32_t length = rs.entry.header.extraLength;
    rs.entry.exactTime = 0;
    rs.entry.zip64 = 0;
    rs.entry.aesStrength = 0;
    rs.entry.aesVersion = 0;
    if (ReadArchive(rs, rs.io.inBuf, length) != static_cast<int32_t>(length)) return;
    rs.entry.exactTime = ExactTimeOf(rs.io.inBuf, length);
    int zip64 = ReadZip64Sizes(rs.io.inBuf, length, rs.entry.header);
    if (zip64 < 0 || (zip64 == 0 && (rs.entry.header.uncompressedSize == kZip64Marker ||
                                     rs.entry.header.compressedSize == kZip64Marker)))
        Fatal(rs, IDS_BAD_HEADER);
    rs.entry.zip64 = static_cast<uint32_t>(zip64);
    // The AES field counts only for an entry marked encrypted.
    if (rs.entry.header.method != kMethodAes || !rs.entry.encrypted) return;
    uint32_t at = 0;
    ExtraBlock b;
    while (NextExtraBlock(rs.io.inBuf, length, at, b) > 0) {
        if (b.id != kExtraAes || b.size < 7) continue;
        uint16_t version = LoadLe16(b.data);
        uint8_t strength = b.data[4];
        if (version < 1 || version > 2 || b.data[2] != 'A' || b.data[3] != 'E' || strength < 1 || strength > 3) break;
        rs.entry.aesVersion = version;
        rs.entry.aesStrength = strength;
        rs.entry.header.method = LoadLe16(b.data + 5);
        break;
    }
}

void ReadLocalHeader(RunState& rs) {
    uint8_t raw[kLocalFixed];
    if (ReadArchive(rs, raw, kLocalFixed) != static_cast<int32_t>(kLocalFixed)) {
        if (!rs.archive.spanned) ReportReadError(rs, kReadLocalHeader);
        // A header is expected whole on one volume: what this one held of
        // it is dropped and the header is read from the next volume's start.
        RequestVolume(rs, static_cast<uint16_t>(rs.archive.currentDisk + 1), rs.archive.exeVolumes);
        if (ReadArchive(rs, raw, kLocalFixed) != static_cast<int32_t>(kLocalFixed))
            ReportReadError(rs, kReadLocalHeaderNextVolume);
    }
    LocalFileHeader& h = rs.entry.header;
    h.versionNeeded = LoadLe16(raw + 0);
    h.flags = LoadLe16(raw + 2);
    h.method = LoadLe16(raw + 4);
    h.modTime = LoadLe16(raw + 6);
    h.modDate = LoadLe16(raw + 8);
    h.crc32 = LoadLe32(raw + 10);
    h.compressedSize = LoadLe32(raw + 14);
    h.uncompressedSize = LoadLe32(raw + 18);
    h.nameLength = LoadLe16(raw + 22);
    h.extraLength = LoadLe16(raw + 24);
}

// Steps over an entry's compressed data without using it. On a spanned set
// the data may go on onto the next disk, so it is read over piece by piece
// the way the decoder's input reads it, asking for the next disk at a
// volume's end; a seek would stay inside the current volume and the walk
// would lose its place.
void SkipEntryData(RunState& rs) {
    if (!rs.archive.spanned) {
        SkipForward(rs, rs.entry.inputLeft);
        return;
    }
    rs.entry.encrypted = 0;  // read over, not decrypted
    while (FillInputBuffer(rs) != 0) {
    }
}

void ExtractFolderEntry(RunState& rs) {
    CopyPath(rs.entry.displayName, rs.entry.storedName);
    BuildTargetPath(rs, IDS_CANT_CREATE_FOLDER);
    CreateFolders(rs);
    if (rs.entry.header.uncompressedSize == 0 && rs.entry.header.compressedSize > 0) SkipEntryData(rs);
}

void ExtractFileEntry(RunState& rs) {
    CopyPath(rs.entry.displayName, rs.entry.storedName);
    bool wanted = BuildTargetPath(rs, IDS_CANT_CREATE_FILE) && !IsEntryExcluded(rs.entry.targetPath) && CreateFolders(rs) &&
                  ConfirmOverwrite(rs);
    if (!wanted) {
        // The existing file stays untouched; the data, encryption header
        // included, is stepped over.
        SkipEntryData(rs);
        return;
    }
    // Method 99 still standing had no usable AES field: its data cannot be
    // decrypted, and no password check could tell.
    if (rs.entry.header.method == kMethodAes && rs.entry.header.compressedSize > 0) Fatal(rs, IDS_BAD_METHOD);
    // Checked before the output file is created, so that a refused password
    // leaves an existing file as it was.
    if (rs.entry.encrypted && !CheckPassword(rs))
        Fatal(rs, rs.settings.password ? IDS_BAD_PASSWORD : IDS_NO_PASSWORD);
    ExtractEntryData(rs);
}

}  // namespace

void ExtractEntry(RunState& rs) {
    ReadLocalHeader(rs);
    rs.entry.encrypted = (rs.entry.header.flags & kFlagEncrypted) != 0;
    // A later Unzip asks for the password first when the last entry read was encrypted.
    rs.progress.entryRead = true;
    rs.progress.lastEntryEncrypted = rs.entry.encrypted;
    rs.entry.hasDataDescriptor = (rs.entry.header.flags & kFlagDescriptor) != 0;

    if (rs.entry.header.nameLength > kMaxNameLength) Fatal(rs, IDS_NAME_TOO_LONG);
    // A local header without a name has no target at all: the header is damaged.
    if (rs.entry.header.nameLength == 0) Fatal(rs, IDS_BAD_HEADER);
    ReadEntryName(rs, rs.entry.header.nameLength, rs.entry.storedName);
    // A NUL inside the name cuts it short: what is left is not the stored
    // name (an empty one would even stand for the target folder itself).
    if (strlen(rs.entry.storedName) != rs.entry.header.nameLength) Fatal(rs, IDS_BAD_HEADER);
    ReadExtraField(rs);
    rs.entry.inputLeft = rs.entry.header.compressedSize;
    ConvertEntryName(rs);

    // A name that would reach outside the target folder (a drive, "..", an
    // absolute path) ends the run before anything of the entry is created.
    if (!IsNameInsideTarget(rs.entry.storedName)) ReportWithName(rs, IDS_UNSAFE_NAME, rs.entry.storedName);
    // So does a name Windows takes for a device (NUL, COM1.log): its bytes
    // would go to the device, not into a file.
    if (EntryNamesDevice(rs)) ReportWithName(rs, IDS_DEVICE_NAME, rs.entry.storedName);

    // A name ending in a separator character is a folder; a double-byte
    // character whose second byte is that of '\' does not make one.
    if (EndsWithSeparator(rs.entry.storedName))
        ExtractFolderEntry(rs);
    else
        ExtractFileEntry(rs);

    if (rs.entry.header.flags & kFlagDescriptor)
        SkipForward(rs, rs.entry.zip64 ? kZip64DescriptorSize : kDescriptorSize);
}

void ExtractEntryData(RunState& rs) {
    rs.io.crc = 0xFFFFFFFF;
    rs.entry.written = 0;
    CreateOutputFile(rs);

    if (rs.entry.inputLeft > 0) {
        if (EntryCoding coding = ExtractorCoding(rs.entry.header.method); coding != EntryCoding::kNone) {
            EventsOf(rs).EntryStarted(rs.entry.displayName);
            if (DecodeEntryData(rs, coding) != InflateStatus::Done)
                ReportWithName(rs, IDS_BAD_DATA, rs.entry.displayName);
            // A Deflate stream may end before the entry's compressed size
            // does: the bytes behind it, in the input buffer and on the
            // volumes, are read over so the walk goes on at the next record.
            while (FillInputBuffer(rs) != 0) {
            }
        } else {
            Fatal(rs, IDS_BAD_METHOD);
        }
    }
    // An AES entry counts as good only when its authentication code matches;
    // one that does not is bad data, and the file written from it is removed.
    if (rs.entry.aesStrength && rs.entry.encrypted && !AesCodeMatches(rs))
        ReportWithName(rs, IDS_BAD_DATA, rs.entry.displayName);
    ++rs.progress.filesProcessed;

    SetEntryTime(rs);
    plat::CloseFile(rs.entry.outputFile);
    rs.entry.outputFile = 0;
    rs.io.crc = ~rs.io.crc;

    // An AE-2 entry stores no CRC-32: its authentication code was its check.
    if (rs.entry.aesVersion != 2 && rs.io.crc != rs.entry.header.crc32) {
        char shown[kReadableNameSize];
        plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, IDS_BAD_CRC),
                         ReadableName(shown, rs.entry.displayName), static_cast<unsigned long>(rs.io.crc),
                         static_cast<unsigned long>(rs.entry.header.crc32));
        ShowFatalError(rs, rs.texts.msgBuf);
    }
    if (rs.entry.written != rs.entry.header.uncompressedSize) ReportBadSize(rs);
    // Checked and time-stamped: the file takes the entry's name.
    PlaceOutputFile(rs);
    rs.entry.unfinished = 0;
}

void ReadEntryName(RunState& rs, uint16_t length, char* buf) {
    if (ReadArchive(rs, buf, length) != static_cast<int32_t>(length)) ReportReadError(rs, kReadEntryName);
    buf[length] = 0;
}

// Kept out of line (as PlaceOutputFile): inlined into the walk, the pair
// costs the extractor some sixty bytes more.
[[gnu::noinline]] void CreateOutputFile(RunState& rs) {
    CopyPath(rs.entry.displayName, rs.entry.targetPath);
    bool wide = rs.entry.wideName;
    uint16_t* temp = rs.entry.tempPath;
    // The entry is written under a new name in its folder and takes its own
    // name only once its checks passed (PlaceOutputFile): a file it replaces
    // stays as it was until then, whatever ends the run before. A name taken
    // already (a file left by a run that was cut off) is passed over, a few
    // times at most. A folder of the entry's name is not replaced.
    plat::File f = plat::kFileError;
    for (uint32_t tries = 0; f == plat::kFileError && tries < 16 && !(rs.entry.targetAttributes & plat::kAttrFolder);
         ++tries) {
        TempPathFor(rs, temp);
        f = plat::CreateNewFile(temp, wide);
    }
    if (f == plat::kFileError) {
        // Kept at 0, so that the run's recovery does not close a failed handle.
        rs.entry.outputFile = 0;
        ReportWithName(rs, IDS_CANT_CREATE_FILE, rs.entry.displayName);
    }
    rs.entry.outputFile = f;
    rs.entry.unfinished = 1;
}

void SetEntryTime(RunState& rs) {
    // An exact time from the extra field stands; the DOS time is the
    // maker's local time and only what is left without one.
    if (rs.entry.exactTime) {
        plat::SetFileUtcTime(rs.entry.outputFile, rs.entry.exactTime);
        return;
    }
    uint16_t time = rs.entry.header.modTime;
    uint16_t date = rs.entry.header.modDate;
    uint16_t seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    uint16_t day = date & 0x1F, month = (date >> 5) & 0x0F, year = date >> 9;
    if (seconds2 > 29) seconds2 = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    time = static_cast<uint16_t>((hours << 11) | (minutes << 5) | seconds2);
    date = static_cast<uint16_t>((year << 9) | (month << 5) | day);
    SetDosFileTime(rs.entry.outputFile, date, time);
}

int SetDosFileTime(plat::File file, uint16_t dosDate, uint16_t dosTime) {
    // A date that survives the clamps but does not exist (30 February) is
    // refused by the platform; the file then keeps the times its creation gave.
    plat::SetFileDosTime(file, dosDate, dosTime);
    return 1;
}

bool IsEntryExcluded(const char*) { return false; }
