// Traditional PKWARE decryption.
#include "decode/decrypt.h"

void InitZipKeys(ZipKeys& k, const uint32_t* crcTable, const char* password) {
    k.key0 = 0x12345678u;
    k.key1 = 0x23456789u;
    k.key2 = 0x34567890u;
    for (const char* p = password; *p; ++p) UpdateZipKeys(k, crcTable, static_cast<uint8_t>(*p));
}

void DecryptBytes(ZipKeys& k, const uint32_t* crcTable, uint8_t* p, uint32_t n) {
    // Works on a local copy of the keys and stores it back afterwards, so a later call continues
    // the same stream where this one stopped.
    ZipKeys keys = k;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t plain = static_cast<uint8_t>(p[i] ^ ZipKeyByte(keys));
        p[i] = plain;
        // The keys advance with the decrypted byte, not the cipher byte.
        UpdateZipKeys(keys, crcTable, plain);
    }
    k = keys;
}
