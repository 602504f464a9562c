// AES encryption on bytes (no lookup tables but the S-box, which each key
// set-up computes), and the WinZip AE decryption around it.
#include "decode/aes.h"

#include <cstring>

namespace {

inline uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x >> 7) * 0x1B)); }

inline uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-box: the multiplicative inverse in GF(2^8) followed by the affine
// map. p walks the powers of the generator 3 and q the powers of its
// inverse, so q is always p's inverse.
void BuildSbox(uint8_t* s) {
    uint8_t p = 1, q = 1;
    do {
        p = static_cast<uint8_t>(p ^ XTime(p));
        q ^= static_cast<uint8_t>(q << 1);
        q ^= static_cast<uint8_t>(q << 2);
        q ^= static_cast<uint8_t>(q << 4);
        if (q & 0x80) q ^= 0x09;
        s[p] = static_cast<uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    s[0] = 0x63;
}

}  // namespace

void AesSetKey(AesKey& k, const uint8_t* key, uint32_t keyLength) {
    BuildSbox(k.sbox);
    uint32_t nk = keyLength / 4;
    k.rounds = nk + 6;
    uint32_t words = 4 * (k.rounds + 1);
    uint8_t* w = k.roundKeys;
    memcpy(w, key, keyLength);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < words; ++i) {
        uint8_t t[4];
        memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(k.sbox[t[1]] ^ rcon);
            t[1] = k.sbox[t[2]];
            t[2] = k.sbox[t[3]];
            t[3] = k.sbox[first];
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t& b : t) b = k.sbox[b];
        }
        for (int j = 0; j < 4; ++j) w[4 * i + j] = static_cast<uint8_t>(w[4 * (i - nk) + j] ^ t[j]);
    }
}

void AesEncryptBlock(const AesKey& k, const uint8_t in[16], uint8_t out[16]) {
    uint8_t s[16], t[16];
    for (int i = 0; i < 16; ++i) s[i] = in[i] ^ k.roundKeys[i];
    for (uint32_t round = 1; round <= k.rounds; ++round) {
        // SubBytes and ShiftRows: byte r of column c comes from column c + r.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) t[4 * c + r] = k.sbox[s[4 * ((c + r) & 3) + r]];
        if (round != k.rounds) {
            for (int c = 0; c < 16; c += 4) {
                uint8_t a0 = t[c], a1 = t[c + 1], a2 = t[c + 2], a3 = t[c + 3];
                uint8_t all = a0 ^ a1 ^ a2 ^ a3;
                t[c] = a0 ^ all ^ XTime(a0 ^ a1);
                t[c + 1] = a1 ^ all ^ XTime(a1 ^ a2);
                t[c + 2] = a2 ^ all ^ XTime(a2 ^ a3);
                t[c + 3] = a3 ^ all ^ XTime(a3 ^ a0);
            }
        }
        const uint8_t* rk = k.roundKeys + 16 * round;
        for (int i = 0; i < 16; ++i) s[i] = t[i] ^ rk[i];
    }
    memcpy(out, s, 16);
}

void ZipAesSetKeys(ZipAes& z, const uint8_t* keys, uint32_t keySize) {
    AesSetKey(z.key, keys, keySize);
    HmacSha1Init(z.mac, keys + keySize, keySize);
    memset(z.counter, 0, sizeof z.counter);
    z.streamUsed = 16;
}

bool ZipAesStart(ZipAes& z, uint32_t strength, const uint8_t* password, uint32_t passwordLength,
                 const uint8_t* salt, const uint8_t verifier[kZipAesVerifierSize]) {
    // The AES key, the authentication key of the same size, the verifier.
    uint8_t derived[2 * 32 + kZipAesVerifierSize];
    uint32_t keySize = ZipAesKeySize(strength);
    Pbkdf2Sha1(password, passwordLength, salt, ZipAesSaltSize(strength), 1000, derived,
               2 * keySize + kZipAesVerifierSize);
    ZipAesSetKeys(z, derived, keySize);
    bool match = derived[2 * keySize] == verifier[0] && derived[2 * keySize + 1] == verifier[1];
    memset(derived, 0, sizeof derived);
    return match;
}

void ZipAesDecrypt(ZipAes& z, uint8_t* p, uint32_t n) {
    HmacSha1Update(z.mac, p, n);
    for (uint32_t i = 0; i < n; ++i) {
        if (z.streamUsed == 16) {
            for (int j = 0; j < 16 && ++z.counter[j] == 0; ++j) {
            }
            AesEncryptBlock(z.key, z.counter, z.stream);
            z.streamUsed = 0;
        }
        p[i] ^= z.stream[z.streamUsed++];
    }
}

bool ZipAesCodeMatches(ZipAes& z, const uint8_t code[kZipAesCodeSize]) {
    uint8_t full[kSha1Size];
    HmacSha1Final(z.mac, full);
    uint8_t diff = 0;
    for (uint32_t i = 0; i < kZipAesCodeSize; ++i) diff |= full[i] ^ code[i];
    return diff == 0;
}
