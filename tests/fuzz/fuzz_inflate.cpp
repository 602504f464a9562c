// Fuzz target: the Deflate decoder alone, against zlib's raw inflate. What
// zlib decodes, the decoder decodes to the same bytes and the same count of
// input used; what zlib refuses (bad data, or a stream that ends too soon),
// the decoder refuses. The input reaches the decoder twice: in one piece, and
// in small pieces of changing sizes, so that every refill boundary of the
// fast loop is crossed.
//
// Before each stream the window holds the bytes of an earlier stream, so a
// match reaching before the stream's first byte, which zlib refuses as too
// far back, cannot go unnoticed.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/inflate.h"

namespace {

// Streams that decode to more than this are left out: the time goes to
// many varied streams rather than to a few long ones.
constexpr size_t kOutCap = 256u << 10;

struct ZlibResult {
    bool ok = false;
    std::vector<uint8_t> out;
    size_t used = 0;   // input bytes consumed up to the stream's end
};

ZlibResult ZlibInflate(const uint8_t* data, size_t size) {
    ZlibResult r;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t buf[65536];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        r.out.insert(r.out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (r.out.size() > kOutCap) break;
    } while (rc == Z_OK);
    r.ok = rc == Z_STREAM_END;
    r.used = size - z.avail_in;
    inflateEnd(&z);
    return r;
}

[[noreturn]] void Differ(const char* what, size_t ours, size_t theirs) {
    fprintf(stderr, "inflate differs from zlib: %s (ours %zu, zlib %zu)\n", what, ours, theirs);
    abort();
}

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t piece;      // 0: everything at once
    uint32_t turn = 0;
};

uint32_t Fill(void* ctx, const uint8_t** data) {
    auto* s = static_cast<Source*>(ctx);
    size_t n = s->size - s->at;
    if (s->piece && n > s->piece + s->turn % 7) n = s->piece + s->turn % 7;
    ++s->turn;
    *data = s->data + s->at;
    s->at += n;
    return static_cast<uint32_t>(n);
}

struct Sink {
    std::vector<uint8_t> out;
};

bool Write(void* ctx, const uint8_t* data, uint32_t length) {
    auto* s = static_cast<Sink*>(ctx);
    s->out.insert(s->out.end(), data, data + length);
    return s->out.size() <= kOutCap;
}

void Check(const uint8_t* data, size_t size, const ZlibResult& z, size_t piece) {
    static Inflater* inflater = [] {
        auto* i = static_cast<Inflater*>(calloc(1, sizeof(Inflater)));
        i->window = static_cast<uint8_t*>(malloc(kInflateWindowSize));
        return i;
    }();
    // What an earlier stream left behind.
    memset(inflater->window, 0xA5, kInflateWindowSize);
    Source src{data, size, 0, piece, 0};
    Sink sink;
    InflateStatus st = Inflate(*inflater, ByteSource{Fill, &src}, ByteSink{Write, &sink});
    if (z.ok) {
        if (st != InflateStatus::Done) Differ("refused what zlib decoded", static_cast<size_t>(st), 0);
        if (sink.out != z.out) Differ("decoded other bytes", sink.out.size(), z.out.size());
        if (src.at - inflater->unused != z.used) Differ("used another count of input bytes", src.at - inflater->unused, z.used);
    } else if (st == InflateStatus::Done) {
        Differ("decoded what zlib refused", sink.out.size(), z.out.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZlibResult z = ZlibInflate(data, size);
    if (z.out.size() > kOutCap) return 0;  // beyond what the comparison holds
    Check(data, size, z, 0);
    Check(data, size, z, 1 + size % 13);
    return 0;
}
