// The two decoders as the benches run them, each with the CRC-32 of its
// output taken the way its own users take it (inflate_bench.cpp,
// inflate_count.cpp). Each returns the CRC-32, or 0 when decoding failed.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "decode/crc32.h"
#include "decode/inflate.h"

namespace bench {

struct OursSink {
    const Crc32Tables* tables;
    uint32_t crc;
    size_t total;
};

inline bool SinkWrite(void* ctx, const uint8_t* data, uint32_t length) {
    auto& s = *static_cast<OursSink*>(ctx);
    s.crc = UpdateCrc32(*s.tables, s.crc, data, length);
    s.total += length;
    return true;
}

// Ours: a memory source (the whole stream), the CRC-32 over each span the
// window hands on; size is the output the stream must give.
inline uint32_t DecodeOurs(Inflater& z, const Crc32Tables& t, const uint8_t* packed, uint32_t n, size_t size) {
    MemoryBlock src{packed, n};
    OursSink sink{&t, 0xFFFFFFFFu, 0};
    if (Inflate(z, ByteSource{FillFromBlock, &src}, ByteSink{SinkWrite, &sink}) != InflateStatus::Done) return 0;
    return sink.total == size ? ~sink.crc : 0;
}

// zlib: inflate() into its own buffer, crc32() over each buffer.
inline uint32_t DecodeZlibBuffered(const uint8_t* packed, uint32_t n, uint8_t* buf, uint32_t bufSize) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = n;
    uLong crc = crc32(0L, Z_NULL, 0);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf;
        z.avail_out = bufSize;
        rc = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, buf, bufSize - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? static_cast<uint32_t>(crc) : 0;
}

}  // namespace bench
