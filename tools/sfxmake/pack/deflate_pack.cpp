#include "pack/deflate_pack.h"

#include <cstdio>
#include <cstdlib>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>
#include <unistd.h>
#include <zopfli/zopfli.h>

#include "io/bytes.h"

namespace sfxmake {

namespace {

constexpr int kLibdeflateLevel = 12;  // libdeflate's strongest
// Below this the line would only flicker.
constexpr uint64_t kProgressThreshold = 8u << 20;

struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kLibdeflateLevel);
    ~Compressor() { libdeflate_free_compressor(c); }
};

}  // namespace

std::optional<std::vector<uint8_t>> DeflateShorter(const uint8_t* data, size_t size, size_t limit, Strength s) {
    static Compressor one;  // sfxmake packs on one thread
    if (!one.c) throw Failure("out of memory for the Deflate compressor");
    std::optional<std::vector<uint8_t>> best;
    if (size == 0) return best;
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(one.c, size));
    size_t n = libdeflate_deflate_compress(one.c, data, size, out.data(), out.size());
    if (n != 0 && n < limit) {
        out.resize(n);
        best = std::move(out);
    }
    if (s == Strength::Best) {
        ZopfliOptions opt;
        ZopfliInitOptions(&opt);
        unsigned char* z = nullptr;
        size_t zn = 0;
        ZopfliCompress(&opt, ZOPFLI_FORMAT_DEFLATE, data, size, &z, &zn);
        if (!z) throw Failure("out of memory in zopfli");
        if (zn < (best ? best->size() : limit)) best.emplace(z, z + zn);
        std::free(z);
    }
    return best;
}

std::optional<uint64_t> DeflatePiecesShorter(const std::function<void(const TakePiece&)>& read, uint64_t limit,
                                             const std::function<void(uint8_t* data, size_t size)>& put) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Failure("out of memory for the Deflate compressor");
    // Released however the data's reader ends, a failure thrown included.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
    std::vector<uint8_t> packed(1u << 20);
    uint64_t written = 0;
    auto drain = [&](int flush) {
        do {
            zs.next_out = packed.data();
            zs.avail_out = uInt(packed.size());
            deflate(&zs, flush);
            size_t n = packed.size() - zs.avail_out;
            written += n;
            put(packed.data(), n);
        } while (zs.avail_out == 0);
    };
    bool shorter = true;
    read([&](const uint8_t* p, size_t n) {
        zs.next_in = const_cast<uint8_t*>(p);
        zs.avail_in = uInt(n);
        drain(Z_NO_FLUSH);
        shorter = written < limit;
        return shorter;
    });
    if (shorter) drain(Z_FINISH);
    if (shorter && written < limit) return written;
    return std::nullopt;
}

uint64_t PiecesFrom(uint64_t totalBytes) {
    if (const char* v = std::getenv("SFXMAKE_PIECES_FROM")) return std::strtoull(v, nullptr, 10);
    return totalBytes >= 0xFFFFFFFFu ? uint64_t(16) << 20 : UINT64_MAX;
}

ProgressLine::ProgressLine(const char* verb, uint64_t totalBytes, size_t totalItems, bool quiet)
    : verb_(verb), total_(totalBytes), items_(totalItems),
      on_(!quiet && totalBytes >= kProgressThreshold && ::isatty(2)) {}

ProgressLine::~ProgressLine() {
    if (on_ && lastShown_ >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
}

void ProgressLine::Advance(uint64_t bytes) {
    done_ += bytes;
    ++doneItems_;
    if (!on_) return;
    int pct = int(total_ ? done_ * 100 / total_ : 100);
    if (pct == lastShown_) return;
    lastShown_ = pct;
    std::fprintf(stderr, "\r%s: %3d%% (%zu of %zu entries)", verb_, pct, doneItems_, items_);
    std::fflush(stderr);
}

}  // namespace sfxmake
