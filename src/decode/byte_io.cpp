// The byte source and the output sink of every decompression.
//
// Memory mode reads a block in memory and writes into the caller's buffer,
// bounded by outEnd. File mode refills inBuf from the archive (at most 2048
// bytes, never past the entry's compressed size, decrypted when the entry is
// encrypted) and writes through outBuf in 2048-byte pieces, keeping the
// CRC-32, advancing the meter every 64 KiB and polling for an abort after
// every write.
#include "decode/byte_io.h"

#include <cstring>

#include "decode/crc32.h"
#include "decode/decrypt.h"
#include "decode/inflate.h"
#include "extract/volume.h"
#include "platform/platform.h"
#include "startup/catalog.h"
#include "startup/messages.h"
#include "startup/report.h"
#include "startup/run_state.h"
#include "ui/ui_hooks.h"

namespace {

constexpr uint32_t kMeterStep = 65536;

// Decrypts a refill in place, each byte once and in file order, advancing
// the keys with the plain byte.
void DecryptRefill(RunState& rs, uint8_t* p, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        p[k] = static_cast<uint8_t>(p[k] ^ DecryptByte(rs));
        UpdateKeys(rs, p[k]);
    }
}

}  // namespace

int NextInputByte(RunState& rs, uint16_t& var) {
    if (rs.inLeft > 0) {
        --rs.inLeft;
    } else if (rs.memoryMode || FillInputBuffer(rs) == 0) {
        return 0;
    }
    var = *rs.inPtr++;
    return 8;
}

uint32_t FillInputBuffer(RunState& rs) {
    if (rs.header.compressedSize == 0) {
        rs.inLeft = 0;
        return 0;
    }
    uint32_t want = rs.header.compressedSize < kIoChunk ? rs.header.compressedSize : kIoChunk;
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
    if (got <= 0) {
        rs.inLeft = 0;
        return 0;
    }
    uint32_t n = static_cast<uint32_t>(got) <= want ? static_cast<uint32_t>(got) : want;
    rs.header.compressedSize -= n;
    rs.inPtr = rs.inBuf;
    if (rs.passwordWanted) DecryptRefill(rs, rs.inBuf, n);
    rs.inLeft = n - 1;
    return n;
}

void FlushWindow(RunState& rs, uint16_t count) {
    const uint8_t* src = rs.window;
    if (rs.memoryMode) {
        // A null outPtr marks a destination already overrun: the rest is dropped.
        if (!rs.outPtr) return;
        size_t room = static_cast<size_t>(rs.outEnd - rs.outPtr);
        if (count > room) {
            memcpy(rs.outPtr, src, room);
            rs.outPtr = nullptr;
            return;
        }
        memcpy(rs.outPtr, src, count);
        rs.outPtr += count;
        return;
    }
    while (count > 0) {
        uint32_t chunk = kIoChunk - rs.outCount;
        if (chunk > count) chunk = count;
        memcpy(rs.outPtr, src, chunk);
        rs.outPtr += chunk;
        rs.outCount += chunk;
        if (rs.outCount == kIoChunk) FlushOutput(rs);
        count = static_cast<uint16_t>(count - chunk);
        src += chunk;
    }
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

int FlushOutput(RunState& rs) {
    if (rs.memoryMode) {
        rs.outCount = 0;
        return 0;
    }
    rs.bytesOut += rs.outCount;
    if (rs.bytesOut - rs.meterMark >= kMeterStep && rs.bytesOut >= rs.meterMark) {
        rs.meterMark = rs.bytesOut;
        UpdateMeter(rs, MeterPosition(rs));
    }
    UpdateCrc(rs, rs.outBuf, rs.outCount);
    CheckWrite(rs, plat::WriteFile(rs.outputFile, rs.outBuf, rs.outCount));
    rs.outPtr = rs.outBuf;
    rs.outCount = 0;
    return 0;
}

void CheckWrite(RunState& rs, int32_t result) {
    if (result == -1 || static_cast<uint32_t>(result) != rs.outCount) {
        plat::FormatText(rs.msgBuf, kMsgBufSize, GetMessageText(rs, IDS_WRITE_ERROR), rs.displayName);
        ShowFatalError(rs, rs.msgBuf);
    }
    if (PollAbort(rs)) AbortRun(2);
}

void AllocIoBuffers(RunState& rs) {
    rs.inBuf = static_cast<uint8_t*>(plat::AllocZeroed(kIoBufSize));
    rs.outBuf = static_cast<uint8_t*>(plat::AllocZeroed(kIoBufSize));
}

bool DecodeInMemory(RunState& rs, const uint8_t* block, uint32_t length, uint8_t* dest, uint32_t destSize) {
    if (!rs.window) return false;
    rs.inPtr = block;
    rs.inLeft = length;
    rs.outPtr = dest;
    rs.outEnd = dest + destSize;
    rs.memoryMode = 1;
    InflateStream(rs);
    bool fit = rs.outPtr != nullptr;
    rs.memoryMode = 0;
    rs.inPtr = nullptr;
    rs.inLeft = 0;
    rs.outPtr = nullptr;
    rs.outEnd = nullptr;
    return fit;
}
