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
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_decoders.h"
#include "decode/load.h"

namespace {

uint32_t Ours(const uint8_t* packed, uint32_t n, uint32_t size) {
    static Crc32Tables tables;
    static Inflater z;
    static uint8_t window[kInflateWindowSize];
    static bool built = false;
    if (!built) BuildCrc32Tables(tables);
    built = true;
    z.window = window;
    return bench::DecodeOurs(z, tables, packed, n, size);
}

uint32_t Zlib(const uint8_t* packed, uint32_t n) {
    static uint8_t buf[256 * 1024];
    return bench::DecodeZlibBuffered(packed, n, buf, sizeof buf);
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
        const uint32_t size = LoadLe32(&file[at]);
        const uint32_t crc = LoadLe32(&file[at + 4]);
        const uint32_t packed = LoadLe32(&file[at + 8]);
        const uint8_t* data = &file[at + 12];
        at += 12 + packed;
        if (at > file.size()) return 2;
        if (which == 'o' && Ours(data, packed, size) != crc) return 1;
        if (which == 'z' && Zlib(data, packed) != crc) return 1;
    }
    return 0;
}
