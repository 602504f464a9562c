// SHA-256 on 64-byte blocks, big-endian words: the whole blocks of the
// input straight from it, then the rest with the padding and the bit
// length in a block pair of its own.
#include "decode/sha256.h"

#include <cstring>

namespace {

// The round constants are the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes, the start values those of the square
// roots of the first 8: computed by Newton's method for each digest (some
// 8,000 steps, nothing beside a MiB's hashing), rather than carried as 288
// bytes of tables. Each lies at least 0.005 of its last bit
// away from where it would round otherwise, far beyond the error of x87
// arithmetic in double (Windows' setting, which the extractor makes sure
// of) or extended precision (the host's).
// The root's first 32 bits behind the point: the low half of the root
// times 2^32, which stays below 2^35.
__attribute__((noinline)) uint32_t RootFraction(uint32_t prime, int root) {
    long double x = prime, r = x, k = root;
    for (int i = 0; i < 64; ++i) r = ((k - 1) * r + x / (root == 2 ? r : r * r)) / k;
    return static_cast<uint32_t>(static_cast<int64_t>(r * 4294967296.0L));
}

void MakeConstants(uint32_t round[64], uint32_t start[8]) {
#if defined(__i386__) && defined(_WIN32)
    // The x87 control word Windows starts every thread with (double
    // precision, rounding to nearest, exceptions masked), whatever a
    // library loaded into the process may have left.
    static const uint16_t kWindowsControl = 0x027F;
    asm volatile("fldcw %0" : : "m"(kWindowsControl));
#endif
    uint32_t found = 0;
    for (uint32_t p = 2; found < 64; ++p) {
        bool prime = true;
        for (uint32_t q = 2; q < p; ++q)
            if (p % q == 0) prime = false;
        if (!prime) continue;
        if (found < 8) start[found] = RootFraction(p, 2);
        round[found++] = RootFraction(p, 3);
    }
}

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(uint32_t h[8], const uint32_t round[64], const uint8_t* p) {
    // The schedule as a ring of 16 words, each from round 16 on made from
    // four earlier ones.
    uint32_t w[16];
    // The working variables a to h are v[0] to v[7]; each round moves them
    // one place on, the new e going in over d and the new a in front.
    uint32_t v[8];
    memcpy(v, h, sizeof v);
    for (int t = 0; t < 64; ++t) {
        uint32_t& word = w[t & 15];
        if (t < 16) {
            word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            p += 4;
        } else {
            uint32_t x = w[(t + 1) & 15], y = w[(t + 14) & 15];
            word += (Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3)) + w[(t + 9) & 15] + (Rotr(y, 17) ^ Rotr(y, 19) ^ (y >> 10));
        }
        uint32_t a = v[0], e = v[4];
        uint32_t t1 = v[7] + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & v[5]) ^ (~e & v[6])) + round[t] + word;
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
        for (int i = 7; i > 0; --i) v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

void Sha256(const uint8_t* data, uint32_t n, uint8_t digest[kSha256Size]) {
    uint32_t round[64], h[8];
    MakeConstants(round, h);
    uint32_t whole = n & ~63u;
    for (uint32_t at = 0; at < whole; at += 64) Compress(h, round, data + at);
    // The rest, the 0x80 behind it and the length in bits in the last 8
    // bytes: one block when the rest leaves room for them, else two.
    uint8_t tail[128] = {};
    uint32_t rest = n - whole;
    if (rest) memcpy(tail, data + whole, rest);  // data may be null when n is 0
    tail[rest] = 0x80;
    uint32_t blocks = rest < 56 ? 64 : 128;
    uint32_t bits = n << 3;
    for (int i = 1; i <= 4; ++i, bits >>= 8) tail[blocks - i] = uint8_t(bits);
    tail[blocks - 5] = uint8_t(n >> 29);
    for (uint32_t at = 0; at < blocks; at += 64) Compress(h, round, tail + at);
    for (int i = 0; i < 32; ++i) digest[i] = uint8_t(h[i >> 2] >> (24 - 8 * (i & 3)));
}
