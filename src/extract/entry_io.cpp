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

#include "decode/crc32.h"
#include "decode/decrypt.h"
#include "extract/volume.h"
#include "platform/platform.h"
#include "startup/catalog.h"
#include "startup/messages.h"
#include "startup/report.h"
#include "startup/run_state.h"
#include "ui/ui_hooks.h"

namespace {

constexpr uint32_t kMeterStep = 65536;

uint32_t FileFill(void* ctx, const uint8_t** data) {
    RunState& rs = *static_cast<RunState*>(ctx);
    *data = rs.inBuf;
    return FillInputBuffer(rs);
}

bool FileWrite(void* ctx, const uint8_t* data, uint32_t length) {
    return WriteOutput(*static_cast<RunState*>(ctx), data, length);
}

struct MemoryOutput {
    uint8_t* at;
    uint8_t* end;
};

bool MemoryWrite(void* ctx, const uint8_t* data, uint32_t length) {
    auto& m = *static_cast<MemoryOutput*>(ctx);
    size_t room = static_cast<size_t>(m.end - m.at);
    bool fits = length <= room;
    if (!fits) length = static_cast<uint32_t>(room);
    memcpy(m.at, data, length);
    m.at += length;
    return fits;
}

}  // namespace

void BuildCrcTable(RunState& rs) { BuildCrc32Tables(rs.crcTables); }

void UpdateCrc(RunState& rs, const uint8_t* data, uint32_t length) {
    rs.crc = UpdateCrc32(rs.crcTables, rs.crc, data, length);
}

void AllocIoBuffers(RunState& rs) {
    rs.window = static_cast<uint8_t*>(plat::AllocZeroed(kWindowAlloc));
    rs.inBuf = static_cast<uint8_t*>(plat::AllocZeroed(kIoBufSize));
}

uint16_t MeterPosition(const RunState& rs) {
    // The meter's range is 100. A total that is too small for what has been
    // written (or a total of 0, which no file can fit) shows a full meter
    // instead of dividing by zero or wrapping past the range.
    uint32_t total = rs.cfg ? rs.cfg->totalSize : 0;
    if (total == 0) return 100;
    uint64_t pos = uint64_t(rs.bytesOut) * 100u / total;
    return static_cast<uint16_t>(pos > 100 ? 100 : pos);
}

uint32_t FillInputBuffer(RunState& rs) {
    if (rs.header.compressedSize == 0) return 0;
    uint32_t want = rs.header.compressedSize < kIoPiece ? rs.header.compressedSize : kIoPiece;
    int32_t got = plat::ReadFile(rs.archiveFile, rs.inBuf, want);
    if (!rs.spanned || got == -1) {
        if (got != static_cast<int32_t>(want)) ReportReadError(rs, 2);
    } else if (static_cast<uint32_t>(got) != want) {
        // The volume ended early: the rest of the entry is on the next disk.
        RequestVolume(rs, static_cast<uint16_t>(rs.currentDisk + 1), rs.exeVolumes);
        if (got == 0) {
            got = plat::ReadFile(rs.archiveFile, rs.inBuf, want);
            if (got == -1) ReportReadError(rs, 2);
        }
    }
    // A volume that holds nothing of the entry ends its input, as an entry
    // that has been read up does.
    if (got <= 0) return 0;
    uint32_t n = static_cast<uint32_t>(got) <= want ? static_cast<uint32_t>(got) : want;
    rs.header.compressedSize -= n;
    if (rs.passwordWanted) DecryptBytes(rs.keys, rs.crcTables.table[0], rs.inBuf, n);
    return n;
}

bool WriteOutput(RunState& rs, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        uint32_t n = length < kIoPiece ? length : kIoPiece;
        rs.bytesOut += n;
        if (rs.bytesOut - rs.meterMark >= kMeterStep && rs.bytesOut >= rs.meterMark) {
            rs.meterMark = rs.bytesOut;
            UpdateMeter(rs, MeterPosition(rs));
        }
        UpdateCrc(rs, data, n);
        if (plat::WriteFile(rs.outputFile, data, n) != static_cast<int32_t>(n)) {
            rs.sinkStop = kSinkWriteFailed;
            return false;
        }
        if (PollAbort(rs)) {
            rs.sinkStop = kSinkAborted;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

InflateStatus DecodeEntryData(RunState& rs, bool deflated) {
    rs.sinkStop = 0;
    rs.inflater.unused = 0;
    InflateStatus status = InflateStatus::Done;
    if (deflated) {
        rs.inflater.window = rs.window;
        status = Inflate(rs.inflater, ByteSource{FileFill, &rs}, ByteSink{FileWrite, &rs});
    } else {
        // Stored: each refill goes to the output as it is.
        while (uint32_t n = FillInputBuffer(rs)) {
            if (!WriteOutput(rs, rs.inBuf, n)) {
                status = InflateStatus::Stopped;
                break;
            }
        }
    }
    if (status == InflateStatus::Stopped) {
        if (rs.sinkStop == kSinkWriteFailed) {
            plat::FormatText(rs.msgBuf, kMsgBufSize, GetMessageText(rs, IDS_WRITE_ERROR), rs.displayName);
            ShowFatalError(rs, rs.msgBuf);
        }
        AbortRun(2);
    }
    return status;
}

InflateStatus InflateInMemory(RunState& rs, const uint8_t* block, uint32_t length, uint8_t* dest,
                              uint32_t destSize, uint32_t* produced) {
    *produced = 0;
    if (!rs.window) return InflateStatus::Stopped;
    MemoryBlock in{block, length};
    MemoryOutput out{dest, dest + destSize};
    rs.inflater.window = rs.window;
    InflateStatus s = Inflate(rs.inflater, ByteSource{FillFromBlock, &in}, ByteSink{MemoryWrite, &out});
    *produced = static_cast<uint32_t>(out.at - dest);
    return s;
}

bool DecodeInMemory(RunState& rs, const uint8_t* block, uint32_t length, uint8_t* dest, uint32_t destSize) {
    uint32_t produced;
    return InflateInMemory(rs, block, length, dest, destSize, &produced) != InflateStatus::Stopped;
}
