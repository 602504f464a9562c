// The decoder alone, in memory, against zlib and libdeflate, each used the
// way its own users use it, with the CRC-32 of the output on every side:
//
//   ours        Inflate with a memory source (the whole stream) and a sink
//               that runs the CRC-32 over each span as the window hands it on;
//   zlib        the better of inflate() into its own 256 KiB buffer, crc32()
//               over each buffer, and one inflate() over the whole output
//               followed by one crc32();
//   libdeflate  one libdeflate_deflate_decompress() over the whole output and
//               one libdeflate_crc32().
//
// The streams are a corpus of real text, binaries, random bytes and zeros,
// in pieces of 64 KiB to 4 MiB, each compressed as raw Deflate at zlib level
// 6 (what zip -6 writes). Timings are CPU time, best of several interleaved
// rounds.
//
//   inflate_bench CORPUS_FILE [--rounds N] [--ours-only | --libdeflate-only]
//
// prints "inflate_bench: ours=... zlib=... libdeflate=..." in MiB/s and
// "bench: inflate_speed_vs_zlib=R inflate_speed_vs_libdeflate=R". With
// --ours-only it decodes every stream once with ours, with --libdeflate-only
// once with libdeflate (for callgrind: instructions per output byte of each).
//
// The same source builds as a 32-bit Windows console program in the Win32
// tree (inflate_bench.exe, the decoder compiled as the extractor compiles
// it, zlib linked statically): there is no libdeflate there, and the line
// names only zlib.
#if BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

#include "bench_decoders.h"
#include "decode/crc32.h"
#include "decode/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
    Bytes packed;
    size_t size;
    uint32_t crc;
};

double CpuNow() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& f) {
        return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
#endif
}

Bytes ReadAll(const char* path) {
    Bytes b;
    FILE* f = fopen(path, "rb");
    if (!f) return b;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

Bytes Deflate6(const uint8_t* p, size_t n) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(n)));
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ---- ours and zlib (bench_decoders.h) --------------------------------------
uint32_t RunOurs(Inflater& z, const Crc32Tables& t, const Stream& s) {
    return bench::DecodeOurs(z, t, s.packed.data(), static_cast<uint32_t>(s.packed.size()), s.size);
}

uint32_t RunZlibBuffered(const Stream& s, Bytes& buf) {
    return bench::DecodeZlibBuffered(s.packed.data(), static_cast<uint32_t>(s.packed.size()), buf.data(),
                                     static_cast<uint32_t>(buf.size()));
}

uint32_t RunZlibWhole(const Stream& s, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(s.packed.data());
    z.avail_in = static_cast<uInt>(s.packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(s.size);
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? static_cast<uint32_t>(crc32(0L, out.data(), static_cast<uInt>(s.size))) : 0;
}

// ---- libdeflate -------------------------------------------------------------
#if BENCH_LIBDEFLATE
uint32_t RunLibdeflate(libdeflate_decompressor* d, const Stream& s, Bytes& out) {
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, s.packed.data(), s.packed.size(), out.data(), s.size, &got) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return libdeflate_crc32(0, out.data(), got);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: inflate_bench CORPUS_FILE [--rounds N] [--ours-only | --libdeflate-only]\n");
        return 2;
    }
    int rounds = 5;
    bool oursOnly = false, libdeflateOnly = false;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--ours-only")) oursOnly = true;
        else if (!strcmp(argv[i], "--libdeflate-only")) libdeflateOnly = true;
    }
    Bytes corpus = ReadAll(argv[1]);
    if (corpus.empty()) {
        fprintf(stderr, "inflate_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    // Pieces of 64 KiB to 4 MiB, as the files of an archive would be.
    static const size_t kSizes[] = {65536, 300000, 1u << 20, 4u << 20, 150000, 2u << 20};
    std::vector<Stream> streams;
    size_t total = 0, packed = 0, maxSize = 0;
    for (size_t at = 0, k = 0; at < corpus.size(); ++k) {
        size_t n = std::min(kSizes[k % 6], corpus.size() - at);
        Stream s{Deflate6(corpus.data() + at, n), n,
                 static_cast<uint32_t>(crc32(0L, corpus.data() + at, static_cast<uInt>(n)))};
        total += n;
        packed += s.packed.size();
        maxSize = std::max(maxSize, n);
        streams.push_back(std::move(s));
        at += n;
    }
    corpus = Bytes();

    static Crc32Tables tables;
    BuildCrc32Tables(tables);
    static Inflater z;
    Bytes window(kInflateWindowSize);
    z.window = window.data();

    if (oursOnly) {
        for (const Stream& s : streams)
            if (RunOurs(z, tables, s) != s.crc) return 1;
        return 0;
    }

    Bytes whole(maxSize), zbuf(256 * 1024);
#if BENCH_LIBDEFLATE
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    if (libdeflateOnly) {
        for (const Stream& s : streams)
            if (RunLibdeflate(ld, s, whole) != s.crc) return 1;
        return 0;
    }
    const int peers = 4;
#else
    if (libdeflateOnly) {
        fprintf(stderr, "inflate_bench: no libdeflate in this build\n");
        return 2;
    }
    const int peers = 3;
#endif
    // 0 ours, 1 zlib buffered, 2 zlib whole, 3 libdeflate
    double best[4] = {1e30, 1e30, 1e30, 1e30};
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (int which = 0; which < peers; ++which) {
            double t0 = CpuNow();
            for (const Stream& s : streams) {
                uint32_t crc = which == 0   ? RunOurs(z, tables, s)
                               : which == 1 ? RunZlibBuffered(s, zbuf)
#if BENCH_LIBDEFLATE
                               : which == 3 ? RunLibdeflate(ld, s, whole)
#endif
                                            : RunZlibWhole(s, whole);
                if (crc != s.crc) ok = false;
            }
            best[which] = std::min(best[which], CpuNow() - t0);
        }
    }
#if BENCH_LIBDEFLATE
    libdeflate_free_decompressor(ld);
#endif
    if (!ok) {
        fprintf(stderr, "inflate_bench: a decoder produced a wrong CRC-32\n");
        return 1;
    }
    double mib = double(total) / (1 << 20);
    double zlibBest = std::min(best[1], best[2]);
    printf("inflate_bench: %.1f MiB of output from %.1f MiB of level-6 streams (%u streams), best of %d\n", mib,
           double(packed) / (1 << 20), unsigned(streams.size()), rounds);
#if BENCH_LIBDEFLATE
    printf("inflate_bench: ours=%.0f zlib_buffered=%.0f zlib_whole=%.0f libdeflate=%.0f MiB/s\n", mib / best[0],
           mib / best[1], mib / best[2], mib / best[3]);
    printf("bench: inflate_speed_vs_zlib=%.2f inflate_speed_vs_libdeflate=%.2f\n", zlibBest / best[0],
           best[3] / best[0]);
#else
    printf("inflate_bench: ours=%.0f zlib_buffered=%.0f zlib_whole=%.0f MiB/s\n", mib / best[0], mib / best[1],
           mib / best[2]);
    printf("bench: inflate_speed_vs_zlib=%.2f\n", zlibBest / best[0]);
#endif
    return 0;
}
