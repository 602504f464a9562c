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
#include "decode/crc32.h"

#include "decode/load.h"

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

inline uint32_t Step8(const Crc32Tables& t, uint32_t c, const uint8_t* p) {
    uint32_t a = LoadLe32(p) ^ c;
    uint32_t b = LoadLe32(p + 4);
    return t.table[7][a & 0xFF] ^ t.table[6][(a >> 8) & 0xFF] ^ t.table[5][(a >> 16) & 0xFF] ^
           t.table[4][a >> 24] ^ t.table[3][b & 0xFF] ^ t.table[2][(b >> 8) & 0xFF] ^
           t.table[1][(b >> 16) & 0xFF] ^ t.table[0][b >> 24];
}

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
}

uint32_t UpdateCrc32(const Crc32Tables& t, uint32_t crc, const uint8_t* data, size_t length) {
    uint32_t c = crc;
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
