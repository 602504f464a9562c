// The extraction layer's side of the decoder.
//
// The source reads the archive in pieces of up to kIoPiece bytes, never past
// the entry's compressed size, and decrypts each piece in place. The sink
// writes straight from the decoder's window (or, for a stored entry, from
// the input buffer): every piece of up to kIoPiece bytes is counted, moves
// the meter once 64 KiB more have been written since its last move, is run
// through the CRC-32, written, and followed by an abort poll.
#include "extract/entry_io.h"

#include <cstring>

#include "decode/aes.h"
#include "decode/crc32.h"
#include "decode/decrypt.h"
#include "extract/archive_io.h"
#include "extract/volume.h"
#include "platform/platform.h"
#include "base/buffers.h"
#include "base/catalog.h"
#include "base/messages.h"
#include "base/path_text.h"
#include "base/report.h"
#include "base/state.h"
#include "extract/run_events.h"

namespace {

constexpr uint32_t kMeterStep = 65536;

uint32_t FileFill(void* ctx, const uint8_t** data) {
    RunState& rs = *static_cast<RunState*>(ctx);
    *data = rs.io.inBuf;
    return FillInputBuffer(rs);
}

bool FileWrite(void* ctx, const uint8_t* data, uint32_t length) {
    return WriteOutput(*static_cast<RunState*>(ctx), data, length);
}

}  // namespace

uint16_t MeterPosition(const Settings& settings, const Progress& progress) {
    // The meter's range is 100. A total that is too small for what has been
    // written (or a total of 0, which no file can fit) shows a full meter
    // instead of dividing by zero or wrapping past the range.
    uint64_t total = TotalSize(settings.cfg);
    if (total == 0) return 100;
    uint64_t pos = progress.bytesOut * 100u / total;
    return static_cast<uint16_t>(pos > 100 ? 100 : pos);
}

uint32_t FillInputBuffer(RunState& rs) {
    if (rs.entry.inputLeft == 0) return 0;
    uint32_t want = rs.entry.inputLeft < kIoPiece ? static_cast<uint32_t>(rs.entry.inputLeft) : kIoPiece;
    int32_t got = ReadArchive(rs, rs.io.inBuf, want);
    if (!rs.archive.spanned || got == -1) {
        if (got != static_cast<int32_t>(want)) ReportReadError(rs, kReadEntryData);
    } else if (static_cast<uint32_t>(got) != want) {
        // The volume ended early: the rest of the entry is on the next disk.
        RequestVolume(rs, static_cast<uint16_t>(rs.archive.currentDisk + 1), rs.archive.exeVolumes);
        if (got == 0) {
            got = ReadArchive(rs, rs.io.inBuf, want);
            if (got == -1) ReportReadError(rs, kReadEntryData);
        }
    }
    // A volume that holds nothing of the entry ends its input, as an entry
    // that has been read up does.
    if (got <= 0) return 0;
    uint32_t n = static_cast<uint32_t>(got) <= want ? static_cast<uint32_t>(got) : want;
    rs.entry.inputLeft -= n;
    if (rs.entry.encrypted) {
        if (rs.entry.aesStrength)
            ZipAesDecrypt(rs.io.aes, rs.io.inBuf, n);
        else
            DecryptBytes(rs.io.keys, rs.io.crcTables.table[0], rs.io.inBuf, n);
    }
    return n;
}

bool AesCodeMatches(RunState& rs) {
    // The code is read the way the data is (across volumes), not decrypted.
    uint8_t code[kZipAesCodeSize];
    uint32_t have = 0;
    uint32_t encrypted = rs.entry.encrypted;
    rs.entry.encrypted = 0;
    rs.entry.inputLeft = kZipAesCodeSize;
    while (uint32_t n = FillInputBuffer(rs)) {
        memcpy(code + have, rs.io.inBuf, n);
        have += n;
    }
    rs.entry.encrypted = encrypted;
    return have == kZipAesCodeSize && ZipAesCodeMatches(rs.io.aes, code);
}

bool WriteOutput(RunState& rs, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        uint32_t n = length < kIoPiece ? length : kIoPiece;
        // Output beyond the declared size is bad data; it is not written, so
        // a stream that would unpack far more than it claims stops here.
        if (n > rs.entry.header.uncompressedSize - rs.entry.written) {
            rs.io.sinkStop = kSinkTooLong;
            return false;
        }
        rs.entry.written += n;
        rs.progress.bytesOut += n;
        if (rs.progress.bytesOut - rs.progress.meterMark >= kMeterStep && rs.progress.bytesOut >= rs.progress.meterMark) {
            rs.progress.meterMark = rs.progress.bytesOut;
            EventsOf(rs).MeterMoved(MeterPosition(rs.settings, rs.progress));
        }
        UpdateCrc(rs.io, data, n);
        if (plat::WriteFile(rs.entry.outputFile, data, n) != static_cast<int32_t>(n)) {
            rs.io.sinkStop = kSinkWriteFailed;
            return false;
        }
        if (EventsOf(rs).AbortWanted()) {
            rs.io.sinkStop = kSinkAborted;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

void ReportBadSize(RunState& rs) {
    char shown[kReadableNameSize];
    // The size may pass 32 bits, which the system's formatting cannot show:
    // it goes into the text as digits.
    char digits[21];
    char* d = digits + sizeof digits - 1;
    *d = 0;
    uint64_t size = rs.entry.header.uncompressedSize;
    do {
        uint64_t tenth = size / 10;
        *--d = static_cast<char>('0' + (size - tenth * 10));
        size = tenth;
    } while (size != 0);
    plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, IDS_BAD_SIZE),
                     ReadableName(shown, rs.entry.displayName), d);
    ShowFatalError(rs, rs.texts.msgBuf);
}

InflateStatus DecodeEntryData(RunState& rs, EntryCoding coding) {
    rs.io.sinkStop = 0;
    rs.entry.written = 0;
    InflateStatus status = InflateStatus::Done;
    switch (coding) {
        case EntryCoding::kInflate:
            rs.io.inflater.window = rs.io.window;
            status = Inflate(rs.io.inflater, ByteSource{FileFill, &rs}, ByteSink{FileWrite, &rs});
            break;
        default:  // kCopy: each refill goes to the output as it is.
            while (uint32_t n = FillInputBuffer(rs)) {
                if (!WriteOutput(rs, rs.io.inBuf, n)) {
                    status = InflateStatus::Stopped;
                    break;
                }
            }
    }
    if (status == InflateStatus::Stopped) {
        if (rs.io.sinkStop == kSinkWriteFailed) ReportWithName(rs, IDS_WRITE_ERROR, rs.entry.displayName);
        if (rs.io.sinkStop == kSinkTooLong) ReportBadSize(rs);
        // The sink stopped because the user confirmed the abort question.
        AbortRun(kAbortStopped);
    }
    return status;
}
