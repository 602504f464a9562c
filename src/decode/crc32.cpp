// CRC-32 of ZIP.
//
// Eight bytes take one step through eight tables (table k holds the effect
// of a byte k places before the last). One such chain waits on its own
// previous step, so long runs are split into three lanes of kCrcLane bytes
// each that run side by side, the second and third from a value of 0. The
// register is linear: running it over a lane from value c gives c moved
// across kCrcLane zero bytes, XOR the lane's own value from 0. Moving a value
// across n zero bytes is a multiplication by x^(8n) modulo the polynomial,
// and the two factors needed are computed with the tables.
//
// Where the processor has carry-less multiplication, runs of 64 bytes and
// more are folded instead: four 16-byte registers each stand for the
// message up to their place. Folding a register forward by D bits multiplies
// its two halves by x^(64+D) and x^D modulo the polynomial (kept as 32-bit
// remainders, so each product is shorter than a register) and adds the
// products to the register D bits further on; the sum stays congruent to the
// message. At the end one register is left, and the CRC-32 of its 16 bytes
// from 0 (by the tables) is the CRC-32 of everything folded into it. Where
// the processor multiplies in 256-bit registers, runs of 256 bytes and more
// are folded the same way two registers' worth at a time: four 32-byte
// registers, each of two independent 16-byte halves, moved 1024 bits
// forward per step; at the end they are folded into one, whose first half is
// folded onto its second.
#include "decode/crc32.h"

#include "decode/load.h"

#if KORVEL_CRC_FOLDING
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// a * b modulo the polynomial, both in the reflected form (bit 31 is x^0).
uint32_t Multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

// Inlined even where the code is built for size (the extractor): there a
// call around each step, with its arguments and two saved registers, was a
// quarter of the step's instructions.
__attribute__((always_inline)) inline uint32_t Step8(const Crc32Tables& t, uint32_t c, const uint8_t* p) {
    uint32_t a = LoadLe32(p) ^ c;
    uint32_t b = LoadLe32(p + 4);
    return t.table[7][a & 0xFF] ^ t.table[6][(a >> 8) & 0xFF] ^ t.table[5][(a >> 16) & 0xFF] ^
           t.table[4][a >> 24] ^ t.table[3][b & 0xFF] ^ t.table[2][(b >> 8) & 0xFF] ^
           t.table[1][(b >> 16) & 0xFF] ^ t.table[0][b >> 24];
}

uint32_t TableCrc(const Crc32Tables& t, uint32_t c, const uint8_t* data, size_t length) {
    while (length >= 3 * kCrcLane) {
        uint32_t c1 = 0, c2 = 0;
        const uint8_t* p = data;
        for (uint32_t k = 0; k < kCrcLane; k += 8, p += 8) {
            c = Step8(t, c, p);
            c1 = Step8(t, c1, p + kCrcLane);
            c2 = Step8(t, c2, p + 2 * kCrcLane);
        }
        c = Multiply(c, t.twoLaneShift) ^ Multiply(c1, t.laneShift) ^ c2;
        data += 3 * kCrcLane;
        length -= 3 * kCrcLane;
    }
    while (length >= 8) {
        c = Step8(t, c, data);
        data += 8;
        length -= 8;
    }
    while (length--) c = t.table[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

#if KORVEL_CRC_FOLDING
// The factors, each x^e modulo the polynomial with the coefficient of x^d at
// bit 63-d of a 64-bit lane, e one less than the power wanted: the product of
// two reflected 64-bit lanes comes out one place short of the register's own
// order, and the missing factor x is taken from the exponent. Low lane: the
// first (higher) half of a register; high lane: the second.
constexpr uint64_t kFold512High = 0x653D982200000000ull;  // x^(64+512-1)
constexpr uint64_t kFold512Low = 0xCAD38E8F00000000ull;   // x^(512-1)
constexpr uint64_t kFold128High = 0x65673B4600000000ull;  // x^(64+128-1)
constexpr uint64_t kFold128Low = 0x9BA54C6F00000000ull;   // x^(128-1)
constexpr uint64_t kFold1024High = 0x7D657A1000000000ull;  // x^(64+1024-1)
constexpr uint64_t kFold1024Low = 0x7406FA9500000000ull;   // x^(1024-1)
constexpr uint64_t kFold256High = 0x9570D49500000000ull;   // x^(64+256-1)
constexpr uint64_t kFold256Low = 0x01B5FD1D00000000ull;    // x^(256-1)

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldedCrc(const Crc32Tables& t, uint32_t c, const uint8_t* data,
                                                           size_t length) {
    const __m128i* p = reinterpret_cast<const __m128i*>(data);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = _mm_loadu_si128(p + 1);
    __m128i x2 = _mm_loadu_si128(p + 2);
    __m128i x3 = _mm_loadu_si128(p + 3);
    p += 4;
    size_t blocks = length / 16 - 4;
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
    for (; blocks >= 4; blocks -= 4, p += 4) {
        x0 = _mm_xor_si128(Fold(x0, k512), _mm_loadu_si128(p));
        x1 = _mm_xor_si128(Fold(x1, k512), _mm_loadu_si128(p + 1));
        x2 = _mm_xor_si128(Fold(x2, k512), _mm_loadu_si128(p + 2));
        x3 = _mm_xor_si128(Fold(x3, k512), _mm_loadu_si128(p + 3));
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
    __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
    x = _mm_xor_si128(Fold(x, k128), x2);
    x = _mm_xor_si128(Fold(x, k128), x3);
    for (; blocks > 0; --blocks, ++p) x = _mm_xor_si128(Fold(x, k128), _mm_loadu_si128(p));
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    c = TableCrc(t, 0, last, 16);
    size_t done = length / 16 * 16;
    return TableCrc(t, c, data + done, length - done);
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i FoldWide(__m256i x, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11));
}

// length >= 256.
__attribute__((target("vpclmulqdq,avx2,pclmul"))) uint32_t WideFoldedCrc(const Crc32Tables& t, uint32_t c,
                                                                          const uint8_t* data, size_t length) {
    const __m256i* p = reinterpret_cast<const __m256i*>(data);
    __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(c)));
    __m256i y1 = _mm256_loadu_si256(p + 1);
    __m256i y2 = _mm256_loadu_si256(p + 2);
    __m256i y3 = _mm256_loadu_si256(p + 3);
    p += 4;
    size_t blocks = length / 32 - 4;
    const __m256i k1024 = _mm256_set_epi64x(static_cast<long long>(kFold1024Low), static_cast<long long>(kFold1024High),
                                            static_cast<long long>(kFold1024Low), static_cast<long long>(kFold1024High));
    for (; blocks >= 4; blocks -= 4, p += 4) {
        y0 = _mm256_xor_si256(FoldWide(y0, k1024), _mm256_loadu_si256(p));
        y1 = _mm256_xor_si256(FoldWide(y1, k1024), _mm256_loadu_si256(p + 1));
        y2 = _mm256_xor_si256(FoldWide(y2, k1024), _mm256_loadu_si256(p + 2));
        y3 = _mm256_xor_si256(FoldWide(y3, k1024), _mm256_loadu_si256(p + 3));
    }
    const __m256i k256 = _mm256_set_epi64x(static_cast<long long>(kFold256Low), static_cast<long long>(kFold256High),
                                           static_cast<long long>(kFold256Low), static_cast<long long>(kFold256High));
    __m256i y = _mm256_xor_si256(FoldWide(y0, k256), y1);
    y = _mm256_xor_si256(FoldWide(y, k256), y2);
    y = _mm256_xor_si256(FoldWide(y, k256), y3);
    for (; blocks > 0; --blocks, ++p) y = _mm256_xor_si256(FoldWide(y, k256), _mm256_loadu_si256(p));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
    __m128i x = _mm_xor_si128(Fold(_mm256_castsi256_si128(y), k128), _mm256_extracti128_si256(y, 1));
    const uint8_t* rest = reinterpret_cast<const uint8_t*>(p);
    size_t left = length - static_cast<size_t>(rest - data);
    if (left >= 16) {
        x = _mm_xor_si128(Fold(x, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)));
        rest += 16;
        left -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    c = TableCrc(t, 0, last, 16);
    return TableCrc(t, c, rest, left);
}
#endif

}  // namespace

void BuildCrc32Tables(Crc32Tables& t) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ kPoly : v >> 1;
        t.table[0][i] = v;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t.table[k][i] = (t.table[k - 1][i] >> 8) ^ t.table[0][t.table[k - 1][i] & 0xFF];
    // x^0 moved across one lane of zero bytes, one byte at a time.
    uint32_t shift = 0x80000000u;
    for (uint32_t n = 0; n < kCrcLane; ++n) shift = (shift >> 8) ^ t.table[0][shift & 0xFF];
    t.laneShift = shift;
    t.twoLaneShift = Multiply(shift, shift);
#if KORVEL_CRC_FOLDING
    using Method = Crc32Tables::Method;
    t.method = !(__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2")) ? Method::Tables
               : __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") ? Method::Fold256
                                                                                        : Method::Fold128;
#endif
}

uint32_t UpdateCrc32(const Crc32Tables& t, uint32_t crc, const uint8_t* data, size_t length) {
#if KORVEL_CRC_FOLDING
    if (t.method == Crc32Tables::Method::Fold256 && length >= 256) return WideFoldedCrc(t, crc, data, length);
    if (t.method != Crc32Tables::Method::Tables && length >= 64) return FoldedCrc(t, crc, data, length);
#endif
    return TableCrc(t, crc, data, length);
}
