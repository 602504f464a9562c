// The decoder's buffers, the CRC-32 and decoding in memory (base/buffers.h).
#include "base/buffers.h"

#include <cstring>

#include "base/state.h"
#include "platform/platform.h"

namespace {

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

void BuildCrcTable(DecoderBuffers& io) { BuildCrc32Tables(io.crcTables); }

void UpdateCrc(DecoderBuffers& io, const uint8_t* data, uint32_t length) {
    io.crc = UpdateCrc32(io.crcTables, io.crc, data, length);
}

void AllocIoBuffers(DecoderBuffers& io) {
    io.window = static_cast<uint8_t*>(plat::AllocZeroed(kWindowAlloc));
    io.inBuf = static_cast<uint8_t*>(plat::AllocZeroed(kIoBufSize));
}

InflateStatus InflateInMemory(DecoderBuffers& io, const uint8_t* block, uint32_t length, uint8_t* dest,
                              uint32_t destSize, uint32_t* produced) {
    *produced = 0;
    if (!io.window) return InflateStatus::Stopped;
    MemoryBlock in{block, length};
    MemoryOutput out{dest, dest + destSize};
    io.inflater.window = io.window;
    InflateStatus s = Inflate(io.inflater, ByteSource{FillFromBlock, &in}, ByteSink{MemoryWrite, &out});
    *produced = static_cast<uint32_t>(out.at - dest);
    return s;
}

bool DecodeInMemory(DecoderBuffers& io, const uint8_t* block, uint32_t length, uint8_t* dest, uint32_t destSize) {
    uint32_t produced;
    return InflateInMemory(io, block, length, dest, destSize, &produced) != InflateStatus::Stopped;
}
