// AES encryption on 32-bit columns with four round tables, which each key
// set-up computes from the S-box it computes as well (nothing of either is
// stored in the file), and the WinZip AE decryption around it.
#include "decode/aes.h"

#include <cstring>

#include "decode/load.h"

namespace {

inline uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x >> 7) * 0x1B)); }

inline uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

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
    for (int x = 0; x < 256; ++x) {
        uint32_t s = k.sbox[x], twice = XTime(static_cast<uint8_t>(s));
        k.round[0][x] = twice | s << 8 | s << 16 | (twice ^ s) << 24;
        for (int r = 1; r < 4; ++r) k.round[r][x] = Rotl32(k.round[r - 1][x], 8);
    }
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
    // Column c is the little-endian word of bytes 4c to 4c + 3; row r is its
    // byte r. ShiftRows takes row r of column c from column c + r.
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadLe32(in + 4 * c) ^ LoadLe32(k.roundKeys + 4 * c);
    const uint8_t* rk = k.roundKeys + 16;
    for (uint32_t round = 1; round < k.rounds; ++round, rk += 16) {
        for (int c = 0; c < 4; ++c)
            t[c] = k.round[0][s[c] & 0xFF] ^ k.round[1][(s[(c + 1) & 3] >> 8) & 0xFF] ^
                   k.round[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^ k.round[3][s[(c + 3) & 3] >> 24] ^ LoadLe32(rk + 4 * c);
        memcpy(s, t, sizeof s);
    }
    // The last round has no MixColumns.
    for (int c = 0; c < 4; ++c) {
        uint32_t v = k.sbox[s[c] & 0xFF] | uint32_t(k.sbox[(s[(c + 1) & 3] >> 8) & 0xFF]) << 8 |
                     uint32_t(k.sbox[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16 | uint32_t(k.sbox[s[(c + 3) & 3] >> 24]) << 24;
        v ^= LoadLe32(rk + 4 * c);
        for (int r = 0; r < 4; ++r) out[4 * c + r] = static_cast<uint8_t>(v >> (8 * r));
    }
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
    for (uint32_t i = 0; i < n;) {
        if (z.streamUsed == 16) {
            for (int j = 0; j < 16 && ++z.counter[j] == 0; ++j) {
            }
            AesEncryptBlock(z.key, z.counter, z.stream);
            z.streamUsed = 0;
            // A whole block of key stream on a whole block of data: a word
            // at a time.
            if (n - i >= 16) {
                for (int w = 0; w < 16; w += 4) {
                    uint32_t data, key;
                    memcpy(&data, p + i + w, 4);
                    memcpy(&key, z.stream + w, 4);
                    data ^= key;
                    memcpy(p + i + w, &data, 4);
                }
                z.streamUsed = 16;
                i += 16;
                continue;
            }
        }
        p[i++] ^= z.stream[z.streamUsed++];
    }
}

bool ZipAesCodeMatches(ZipAes& z, const uint8_t code[kZipAesCodeSize]) {
    uint8_t full[kSha1Size];
    HmacSha1Final(z.mac, full);
    uint8_t diff = 0;
    for (uint32_t i = 0; i < kZipAesCodeSize; ++i) diff |= full[i] ^ code[i];
    return diff == 0;
}
