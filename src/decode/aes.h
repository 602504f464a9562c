// AES (the forward cipher only, 128/192/256-bit keys) and the WinZip AE form
// of an AES-encrypted entry: a salt of 8, 12 or 16 bytes and a 2-byte
// password verification value in front of the data, PBKDF2-HMAC-SHA1 with
// 1,000 rounds deriving the AES key, the authentication key and that value,
// AES in counter mode (a little-endian counter from 1), and a 10-byte
// HMAC-SHA1 code over the encrypted data behind it.
#pragma once
#include <cstdint>

#include "decode/sha1.h"

struct AesKey {
    uint8_t sbox[256];        // computed with each key, not stored in the file
    // A full round's tables (S-box and MixColumns), one for each row: per
    // byte x the column (2s, s, s, 3s), s = S(x), as a little-endian word,
    // for row 0, and its rotation by 8r bits for row r. Also computed, never
    // stored.
    uint32_t round[4][256];
    uint8_t roundKeys[240];   // (rounds + 1) round keys of 16 bytes
    uint32_t rounds;          // 10, 12 or 14
};

// keyLength: 16, 24 or 32.
void AesSetKey(AesKey& k, const uint8_t* key, uint32_t keyLength);
void AesEncryptBlock(const AesKey& k, const uint8_t in[16], uint8_t out[16]);

inline constexpr uint32_t kZipAesVerifierSize = 2;
inline constexpr uint32_t kZipAesCodeSize = 10;

// Strength 1, 2, 3: AES-128, -192, -256.
inline uint32_t ZipAesSaltSize(uint32_t strength) { return 4 + 4 * strength; }
inline uint32_t ZipAesKeySize(uint32_t strength) { return 8 + 8 * strength; }

struct ZipAes {
    AesKey key;
    HmacSha1 mac;           // keyed with the authentication key, fed the encrypted data
    uint8_t counter[16];
    uint8_t stream[16];     // the key stream of the current counter block
    uint32_t streamUsed;    // bytes of `stream` already used (16: none left)
};

// Sets the AES key and the authentication key (keySize bytes each, one
// behind the other, as derived) and starts the counter and the code.
void ZipAesSetKeys(ZipAes& z, const uint8_t* keys, uint32_t keySize);
// Derives the keys from the password's bytes and the salt of an entry of
// the given strength (1 to 3). True when the entry's verification value
// matches, which one wrong password in 65,536 also does.
bool ZipAesStart(ZipAes& z, uint32_t strength, const uint8_t* password, uint32_t passwordLength,
                 const uint8_t* salt, const uint8_t verifier[kZipAesVerifierSize]);
// Authenticates n encrypted bytes and decrypts them in place, in order.
void ZipAesDecrypt(ZipAes& z, uint8_t* p, uint32_t n);
// True when the code behind the data is that of the data decrypted so far.
bool ZipAesCodeMatches(ZipAes& z, const uint8_t code[kZipAesCodeSize]);
