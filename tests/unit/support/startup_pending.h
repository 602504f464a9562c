// Stand-ins, for the start-up tests only, of calls whose own implementation
// lives in another subsystem: spanned-set volume requests are recorded (the
// start-up tests look only at when disk 1 is asked for). Weak, so a linked
// implementation takes precedence. Include from one test file per program.
#pragma once
#include <string>

#include "extract/volume.h"
#include "platform/host/host_script.h"

__attribute__((weak)) void RequestVolume(RunState&, uint16_t disk, uint32_t exeNaming) {
    plat::host::Host().events.push_back("RequestVolume " + std::to_string(disk) + " " +
                                        std::to_string(exeNaming));
}

// Until the decoder is merged: zlib's raw inflate and CRC-32 in place of the
// decoder's memory mode and CRC table, with the same contracts.
#include <zlib.h>

#include "decode/byte_io.h"
#include "decode/crc32.h"
#include "platform/platform.h"
#include "startup/run_state.h"

__attribute__((weak)) void BuildCrcTable(RunState&) {}
__attribute__((weak)) void UpdateCrc(RunState& rs, const uint8_t* data, uint32_t length) {
    rs.crc = ~static_cast<uint32_t>(crc32(~rs.crc, data, length));
}
__attribute__((weak)) void AllocIoBuffers(RunState& rs) {
    rs.inBuf = static_cast<uint8_t*>(plat::AllocZeroed(kIoBufSize));
    rs.outBuf = static_cast<uint8_t*>(plat::AllocZeroed(kIoBufSize));
}
__attribute__((weak)) bool DecodeInMemory(RunState&, const uint8_t* block, uint32_t length, uint8_t* dest,
                                          uint32_t destSize) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(block);
    z.avail_in = length;
    z.next_out = dest;
    z.avail_out = destSize;
    int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}
