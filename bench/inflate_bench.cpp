// Throughput of the decoder in file mode (inflate, CRC-32 and 2048-byte
// writes to a file) against zlib (inflate, crc32, the same 2048-byte writes)
// and libdeflate (one-shot decompression, crc32, one write), on the same
// raw Deflate streams. Best of several runs each.
//
// Prints "bench: inflate_speed_vs_zlib=R1 inflate_speed_vs_libdeflate=R2";
// a ratio above 1 means ours is faster.
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/byte_io.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "extract/volume.h"
#include "platform/host/host_script.h"
#include "platform/platform.h"
#include "startup/run_state.h"

// The streams here are never spanned; this stands in until (and wherever)
// the real volume code is not linked.
__attribute__((weak)) void RequestVolume(RunState&, uint16_t, uint32_t) {}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kStreams = 16;
constexpr size_t kStreamSize = 4u << 20;
constexpr int kRuns = 3;

uint32_t Next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Mixed data: 64 KiB segments of text (about half), structured binary
// records (about a third) and random bytes (the rest).
Bytes MakeData(uint32_t seed) {
    static const char* words[] = {"the ",   "extractor ", "reads ",    "archive ", "window ", "of ",
                                  "bytes ", "and ",       "writes ",   "folder ",  "entry\n", "disk ",
                                  "volume ", "password ", "meter ",    "Deflate ", "stream. ", "Korvel "};
    Bytes b;
    b.reserve(kStreamSize);
    uint32_t s = seed * 2654435761u + 17;
    uint32_t counter = 0;
    while (b.size() < kStreamSize) {
        size_t end = std::min(kStreamSize, b.size() + 65536);
        uint32_t kind = Next(s) % 6;
        if (kind < 3) {
            while (b.size() < end) {
                const char* w = words[Next(s) % (sizeof words / sizeof *words)];
                for (const char* p = w; *p && b.size() < end; ++p) b.push_back(static_cast<uint8_t>(*p));
            }
        } else if (kind < 5) {
            while (b.size() < end) {
                uint32_t v = Next(s);
                uint8_t rec[16] = {};
                uint32_t c = counter++;
                memcpy(rec, &c, 4);
                rec[4] = static_cast<uint8_t>(v & 3);
                rec[6] = static_cast<uint8_t>(v >> 24);
                rec[7] = 0xFF;
                uint32_t small = v % 1000;
                memcpy(rec + 8, &small, 4);
                for (int k = 0; k < 16 && b.size() < end; ++k) b.push_back(rec[k]);
            }
        } else {
            while (b.size() < end) b.push_back(static_cast<uint8_t>(Next(s) >> 7));
        }
    }
    return b;
}

Bytes Deflate6(const Bytes& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WriteAll(const std::string& path, const Bytes& b) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) perror("write");
    close(fd);
}

// Ours: the file-mode protocol around InflateStream.
uint32_t RunOurs(RunState& rs, const std::string& in, const std::string& out, uint32_t size) {
    rs.archiveFile = plat::OpenFile(in.c_str(), plat::kOpenReadDenyWrite);
    rs.outputFile = plat::CreateNewFile(out.c_str());
    rs.header.compressedSize = size;
    rs.crc = 0xFFFFFFFFu;
    rs.inLeft = 0;
    rs.outCount = 0;
    rs.outPtr = rs.outBuf;
    InflateStream(rs);
    if (rs.outCount > 0) {
        UpdateCrc(rs, rs.outBuf, rs.outCount);
        CheckWrite(rs, plat::WriteFile(rs.outputFile, rs.outBuf, rs.outCount));
    }
    plat::CloseFile(rs.archiveFile);
    plat::CloseFile(rs.outputFile);
    rs.archiveFile = rs.outputFile = 0;
    return ~rs.crc;
}

// zlib: input read in 2048-byte pieces, output in 2048-byte pieces, each
// run through crc32 and written.
uint32_t RunZlib(const std::string& in, const std::string& out) {
    int fi = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    z_stream z{};
    inflateInit2(&z, -15);
    uint8_t ib[2048], ob[2048];
    uLong crc = crc32(0L, Z_NULL, 0);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            ssize_t n = read(fi, ib, sizeof ib);
            if (n <= 0) break;
            z.next_in = ib;
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = ob;
        z.avail_out = sizeof ob;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        uInt have = sizeof ob - z.avail_out;
        if (have) {
            crc = crc32(crc, ob, have);
            if (write(fo, ob, have) != static_cast<ssize_t>(have)) perror("write");
        }
    }
    inflateEnd(&z);
    close(fi);
    close(fo);
    return static_cast<uint32_t>(crc);
}

uint32_t RunLibdeflate(libdeflate_decompressor* d, const std::string& in, const std::string& out, Bytes& inBuf,
                       Bytes& outBuf) {
    int fi = open(in.c_str(), O_RDONLY);
    ssize_t n = read(fi, inBuf.data(), inBuf.size());
    close(fi);
    size_t got = 0;
    libdeflate_deflate_decompress(d, inBuf.data(), static_cast<size_t>(n), outBuf.data(), outBuf.size(), &got);
    uint32_t crc = libdeflate_crc32(0, outBuf.data(), got);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(fo, outBuf.data(), got) != static_cast<ssize_t>(got)) perror("write");
    close(fo);
    return crc;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::vector<std::string> streams;
    std::vector<uint32_t> sizes, crcs;
    size_t total = 0, packed = 0;
    for (size_t k = 0; k < kStreams; ++k) {
        Bytes data = MakeData(static_cast<uint32_t>(k + 1));
        Bytes z = Deflate6(data);
        std::string path = dir + "/stream" + std::to_string(k) + ".deflate";
        WriteAll(path, z);
        streams.push_back(path);
        sizes.push_back(static_cast<uint32_t>(z.size()));
        crcs.push_back(static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size()))));
        total += data.size();
        packed += z.size();
    }
    std::string out = dir + "/out.bin";

    plat::host::ResetHost();
    static RunState rs;
    SfxConfig cfg{};
    cfg.totalSize = static_cast<uint32_t>(total);
    rs.cfg = &cfg;
    BuildCrcTable(rs);
    rs.window = static_cast<uint8_t*>(plat::AllocZeroed(kWindowAlloc));
    AllocIoBuffers(rs);

    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    Bytes ldIn(*std::max_element(sizes.begin(), sizes.end())), ldOut(kStreamSize);

    double best[3] = {1e9, 1e9, 1e9};
    bool ok = true;
    for (int run = 0; run < kRuns; ++run) {
        for (int which = 0; which < 3; ++which) {
            double t0 = Now();
            for (size_t k = 0; k < kStreams; ++k) {
                uint32_t crc = which == 0   ? RunOurs(rs, streams[k], out, sizes[k])
                               : which == 1 ? RunZlib(streams[k], out)
                                            : RunLibdeflate(ld, streams[k], out, ldIn, ldOut);
                if (crc != crcs[k]) ok = false;
            }
            best[which] = std::min(best[which], Now() - t0);
        }
    }
    libdeflate_free_decompressor(ld);
    if (!ok) {
        fprintf(stderr, "inflate_bench: a decoder produced a wrong CRC-32\n");
        return 1;
    }
    double mib = double(total) / (1 << 20);
    printf("inflate: %.1f MiB of output from %.1f MiB of zlib level 6 streams (%zu streams), best of %d\n", mib,
           double(packed) / (1 << 20), kStreams, kRuns);
    printf("  korvel     %8.1f MiB/s\n", mib / best[0]);
    printf("  zlib       %8.1f MiB/s\n", mib / best[1]);
    printf("  libdeflate %8.1f MiB/s\n", mib / best[2]);
    printf("bench: inflate_speed_vs_zlib=%.2f inflate_speed_vs_libdeflate=%.2f\n", best[1] / best[0],
           best[2] / best[0]);
    return 0;
}
