// The decoder as the extractor builds it (32-bit x86, at -Os) against zlib,
// for counting instructions: bench/i686_instructions.py builds this as a
// 32-bit Linux program and counts what QEMU executes of it, which a real
// 32-bit processor's time follows more closely than the emulator's.
//
//   inflate_count ours|zlib|none STREAMS_FILE
//
// STREAMS_FILE holds raw Deflate streams, each after three little-endian
// 32-bit numbers: its output size, its CRC-32 and its packed size. Every
// stream is decoded once, with the CRC-32 of its output taken as each side
// takes it in inflate_bench (ours over each span the window hands on, zlib
// over each buffer of inflate()); "none" only reads the file, the baseline
// that is subtracted from the other two. Exit 1 on a wrong CRC-32.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "decode/crc32.h"
#include "decode/inflate.h"
#include "decode/load.h"

namespace {

struct OursSink {
    const Crc32Tables* tables;
    uint32_t crc;
};

bool SinkWrite(void* ctx, const uint8_t* data, uint32_t length) {
    auto& s = *static_cast<OursSink*>(ctx);
    s.crc = UpdateCrc32(*s.tables, s.crc, data, length);
    return true;
}

uint32_t Ours(const uint8_t* packed, uint32_t n) {
    static Crc32Tables tables;
    static Inflater z;
    static uint8_t window[kInflateWindowSize];
    static bool built = false;
    if (!built) BuildCrc32Tables(tables);
    built = true;
    z.window = window;
    MemoryBlock src{packed, n};
    OursSink sink{&tables, 0xFFFFFFFFu};
    if (Inflate(z, ByteSource{FillFromBlock, &src}, ByteSink{SinkWrite, &sink}) != InflateStatus::Done) return 0;
    return ~sink.crc;
}

uint32_t Zlib(const uint8_t* packed, uint32_t n) {
    static uint8_t buf[256 * 1024];
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = n;
    uLong crc = crc32(0L, Z_NULL, 0);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, buf, static_cast<uInt>(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? static_cast<uint32_t>(crc) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "ours") && strcmp(argv[1], "zlib") && strcmp(argv[1], "none"))) {
        fprintf(stderr, "usage: inflate_count ours|zlib|none STREAMS_FILE\n");
        return 2;
    }
    FILE* f = fopen(argv[2], "rb");
    if (!f) return 2;
    std::vector<uint8_t> file;
    uint8_t piece[1 << 16];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0) file.insert(file.end(), piece, piece + got);
    fclose(f);
    const char which = argv[1][0];
    for (size_t at = 0; at + 12 <= file.size();) {
        const uint32_t crc = LoadLe32(&file[at + 4]);
        const uint32_t packed = LoadLe32(&file[at + 8]);
        const uint8_t* data = &file[at + 12];
        at += 12 + packed;
        if (at > file.size()) return 2;
        if (which == 'o' && Ours(data, packed) != crc) return 1;
        if (which == 'z' && Zlib(data, packed) != crc) return 1;
    }
    return 0;
}
