// SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1: the hash, the keyed code and the
// key derivation of AES-encrypted entries. Streaming, constant memory.
#pragma once
#include <cstdint>

inline constexpr uint32_t kSha1Size = 20;

struct Sha1 {
    uint32_t h[5];
    uint8_t block[64];
    uint64_t length;  // bytes hashed so far
};

void Sha1Init(Sha1& s);
void Sha1Update(Sha1& s, const uint8_t* data, uint32_t n);
void Sha1Final(Sha1& s, uint8_t digest[kSha1Size]);

// HMAC-SHA1: the inner hash started with the key xor 0x36, the outer one
// with the key xor 0x5C. A keyed state may be copied to compute several
// codes under the same key without hashing the key again.
struct HmacSha1 {
    Sha1 inner;
    Sha1 outer;
};

void HmacSha1Init(HmacSha1& m, const uint8_t* key, uint32_t keyLength);
inline void HmacSha1Update(HmacSha1& m, const uint8_t* data, uint32_t n) { Sha1Update(m.inner, data, n); }
void HmacSha1Final(HmacSha1& m, uint8_t code[kSha1Size]);

// PBKDF2 with HMAC-SHA1: `length` bytes derived from the password and the
// salt (at most 60 bytes) with `iterations` rounds.
void Pbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength,
                uint32_t iterations, uint8_t* out, uint32_t length);
