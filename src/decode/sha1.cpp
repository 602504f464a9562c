// SHA-1 on 64-byte blocks, big-endian words; HMAC and PBKDF2 on top of it.
#include "decode/sha1.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built for speed, each loop of rounds is unrolled: the ring's indexes
// become constants and the words stay in registers. Built for size (the
// extractor), the loops stay loops.
#ifdef __OPTIMIZE_SIZE__
#define SHA1_UNROLLED
#else
#define SHA1_UNROLLED _Pragma("GCC unroll 20")
#endif

// Round t of one of the four kinds: the function f of b, c and d, and the
// constant k. The schedule is kept as a ring of 16 words, each made from
// four earlier ones from round 16 on.
struct Rounds {
    uint32_t w[16];
    uint32_t a, b, c, d, e;

    uint32_t Word(int t) {
        if (t >= 16) w[t & 15] = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        return w[t & 15];
    }
    void Step(uint32_t f, uint32_t k, uint32_t word) {
        uint32_t next = Rotl(a, 5) + f + e + k + word;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = next;
    }
};

void Compress(uint32_t h[5], const uint8_t* p) {
    Rounds r;
    SHA1_UNROLLED
    for (int i = 0; i < 16; ++i)
        r.w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    r.a = h[0], r.b = h[1], r.c = h[2], r.d = h[3], r.e = h[4];
    // One loop for each kind of round, so that no round asks which it is.
    SHA1_UNROLLED
    for (int t = 0; t < 20; ++t) r.Step(r.d ^ (r.b & (r.c ^ r.d)), 0x5A827999u, r.Word(t));
    SHA1_UNROLLED
    for (int t = 20; t < 40; ++t) r.Step(r.b ^ r.c ^ r.d, 0x6ED9EBA1u, r.Word(t));
    SHA1_UNROLLED
    for (int t = 40; t < 60; ++t) r.Step((r.b & r.c) | (r.d & (r.b | r.c)), 0x8F1BBCDCu, r.Word(t));
    SHA1_UNROLLED
    for (int t = 60; t < 80; ++t) r.Step(r.b ^ r.c ^ r.d, 0xCA62C1D6u, r.Word(t));
    h[0] += r.a;
    h[1] += r.b;
    h[2] += r.c;
    h[3] += r.d;
    h[4] += r.e;
}

}  // namespace

void Sha1Init(Sha1& s) {
    s.h[0] = 0x67452301u;
    s.h[1] = 0xEFCDAB89u;
    s.h[2] = 0x98BADCFEu;
    s.h[3] = 0x10325476u;
    s.h[4] = 0xC3D2E1F0u;
    s.length = 0;
}

void Sha1Update(Sha1& s, const uint8_t* data, uint32_t n) {
    uint32_t used = static_cast<uint32_t>(s.length & 63);
    s.length += n;
    while (n > 0) {
        if (used == 0 && n >= 64) {
            Compress(s.h, data);
            data += 64;
            n -= 64;
            continue;
        }
        uint32_t take = 64 - used < n ? 64 - used : n;
        memcpy(s.block + used, data, take);
        used += take;
        data += take;
        n -= take;
        if (used == 64) {
            Compress(s.h, s.block);
            used = 0;
        }
    }
}

void Sha1Final(Sha1& s, uint8_t digest[kSha1Size]) {
    uint64_t bits = s.length * 8;
    uint32_t used = static_cast<uint32_t>(s.length & 63);
    s.block[used++] = 0x80;
    if (used > 56) {
        memset(s.block + used, 0, 64 - used);
        Compress(s.h, s.block);
        used = 0;
    }
    memset(s.block + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) s.block[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    Compress(s.h, s.block);
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(s.h[i >> 2] >> (24 - 8 * (i & 3)));
}

void HmacSha1Init(HmacSha1& m, const uint8_t* key, uint32_t keyLength) {
    uint8_t pad[64] = {};
    if (keyLength > 64) {
        Sha1Init(m.inner);
        Sha1Update(m.inner, key, keyLength);
        Sha1Final(m.inner, pad);
    } else if (keyLength) {
        memcpy(pad, key, keyLength);
    }
    for (uint8_t& b : pad) b ^= 0x36;
    Sha1Init(m.inner);
    Sha1Update(m.inner, pad, 64);
    for (uint8_t& b : pad) b ^= 0x36 ^ 0x5C;
    Sha1Init(m.outer);
    Sha1Update(m.outer, pad, 64);
    memset(pad, 0, sizeof pad);
}

void HmacSha1Final(HmacSha1& m, uint8_t code[kSha1Size]) {
    Sha1Final(m.inner, code);
    Sha1Update(m.outer, code, kSha1Size);
    Sha1Final(m.outer, code);
}

void Pbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength,
                uint32_t iterations, uint8_t* out, uint32_t length) {
    HmacSha1 keyed, m;
    HmacSha1Init(keyed, password, passwordLength);
    uint8_t saltIndex[64];
    if (saltLength) memcpy(saltIndex, salt, saltLength);
    for (uint32_t index = 1; length > 0; ++index) {
        for (int i = 0; i < 4; ++i) saltIndex[saltLength + i] = static_cast<uint8_t>(index >> (24 - 8 * i));
        uint8_t u[kSha1Size], t[kSha1Size];
        m = keyed;
        HmacSha1Update(m, saltIndex, saltLength + 4);
        HmacSha1Final(m, u);
        memcpy(t, u, kSha1Size);
        for (uint32_t r = 1; r < iterations; ++r) {
            m = keyed;
            HmacSha1Update(m, u, kSha1Size);
            HmacSha1Final(m, u);
            for (uint32_t i = 0; i < kSha1Size; ++i) t[i] ^= u[i];
        }
        uint32_t take = length < kSha1Size ? length : kSha1Size;
        memcpy(out, t, take);
        out += take;
        length -= take;
    }
    memset(&keyed, 0, sizeof keyed);
    memset(&m, 0, sizeof m);
}
