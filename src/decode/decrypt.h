// Traditional PKWARE encryption: three 32-bit keys set up from the
// password and advanced with every plain byte. The keys' updates use the
// CRC-32 byte table.
#pragma once
#include <cstdint>

struct ZipKeys {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2;
};

inline void UpdateZipKeys(ZipKeys& k, const uint32_t* crcTable, uint8_t plain) {
    k.key0 = crcTable[(k.key0 ^ plain) & 0xFF] ^ (k.key0 >> 8);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * 134775813u + 1u;
    k.key2 = crcTable[(k.key2 ^ (k.key1 >> 24)) & 0xFF] ^ (k.key2 >> 8);
}

inline uint8_t ZipKeyByte(const ZipKeys& k) {
    uint32_t t = (k.key2 | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void InitZipKeys(ZipKeys& k, const uint32_t* crcTable, const char* password);
// Decrypts n bytes in place, in order, advancing the keys with each plain byte.
void DecryptBytes(ZipKeys& k, const uint32_t* crcTable, uint8_t* p, uint32_t n);
