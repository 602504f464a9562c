// SHA-256 on 64-byte blocks, big-endian words: the whole blocks of the
// input straight from it, then the rest with the padding and the bit
// length in a block pair of its own.
#include "decode/sha256.h"

#include <cstring>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(uint32_t h[8], const uint8_t* p) {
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
        uint32_t t1 = v[7] + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & v[5]) ^ (~e & v[6])) + kRound[t] + word;
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
        for (int i = 7; i > 0; --i) v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

void Sha256(const uint8_t* data, uint32_t n, uint8_t digest[kSha256Size]) {
    uint32_t h[8];
    memcpy(h, kStart, sizeof h);
    uint32_t whole = n & ~63u;
    for (uint32_t at = 0; at < whole; at += 64) Compress(h, data + at);
    // The rest, the 0x80 behind it and the length in bits in the last 8
    // bytes: one block when the rest leaves room for them, else two.
    uint8_t tail[128] = {};
    uint32_t rest = n - whole;
    memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    uint32_t blocks = rest < 56 ? 64 : 128;
    uint32_t bits = n << 3;
    for (int i = 1; i <= 4; ++i, bits >>= 8) tail[blocks - i] = uint8_t(bits);
    tail[blocks - 5] = uint8_t(n >> 29);
    for (uint32_t at = 0; at < blocks; at += 64) Compress(h, tail + at);
    for (int i = 0; i < 32; ++i) digest[i] = uint8_t(h[i >> 2] >> (24 - 8 * (i & 3)));
}
