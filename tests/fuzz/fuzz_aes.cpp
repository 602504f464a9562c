// Fuzz target: the cipher, hash and key derivation of AES entries against
// libcrypto. From one input: an AES key and an authentication key of 16, 24
// or 32 bytes, the data a WinZip AE stream is made of by libcrypto (AES-CTR
// with a little-endian counter from 1, HMAC-SHA1 of the encrypted data) and
// decrypted here in pieces of changing sizes: the bytes and the code must
// match, and one changed byte must fail the code. The same data goes
// through SHA-1 and HMAC-SHA1 in pieces, and a few rounds of PBKDF2 take
// their password and salt from it. The full key derivation (1,000 rounds)
// is left to the unit tests: here it would take the time of many inputs.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/aes.h"
#include "decode/sha1.h"

namespace {

// Longer data adds time, not paths: past a few dozen blocks the counter and
// the pieces behave alike (the unit tests carry the counter past 256 blocks).
constexpr size_t kDataCap = 600;

struct Pieces {
    uint32_t state;
    uint32_t Next(uint32_t left) {
        state = state * 1103515245u + 12345u;
        uint32_t n = 1 + (state >> 16) % 300;
        return n < left ? n : left;
    }
};

void Check(bool ok) {
    if (!ok) abort();
}

std::vector<uint8_t> LibcryptoCtr(const uint8_t* key, uint32_t keySize, const uint8_t* data, size_t size) {
    const EVP_CIPHER* cipher = keySize == 16 ? EVP_aes_128_ecb() : keySize == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    size_t blocks = (size + 15) / 16;
    std::vector<uint8_t> counters(blocks * 16, 0), stream(blocks * 16 + 16);
    for (size_t b = 0; b < blocks; ++b)
        for (int j = 0; j < 8; ++j) counters[16 * b + j] = static_cast<uint8_t>(uint64_t(b + 1) >> (8 * j));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    if (blocks) EVP_EncryptUpdate(ctx, stream.data(), &n, counters.data(), static_cast<int>(counters.size()));
    EVP_CIPHER_CTX_free(ctx);
    std::vector<uint8_t> out(data, data + size);
    for (size_t i = 0; i < size; ++i) out[i] ^= stream[i];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize < 2) return 0;
    uint32_t strength = 1 + input[0] % 3;
    Pieces pieces{input[1]};
    const uint8_t* data = input + 2;
    size_t size = inputSize - 2;
    uint32_t keySize = ZipAesKeySize(strength);
    uint8_t keys[64] = {};
    size_t take = size < 2 * keySize ? size : 2 * keySize;
    memcpy(keys, data, take);
    data += take;
    size -= take;
    if (size > kDataCap) size = kDataCap;

    // The stream as libcrypto writes it, then decrypted here.
    std::vector<uint8_t> cipher = LibcryptoCtr(keys, keySize, data, size);
    uint8_t code[20];
    unsigned codeLength = 0;
    HMAC(EVP_sha1(), keys + keySize, static_cast<int>(keySize), cipher.data(), cipher.size(), code, &codeLength);
    ZipAes z;
    ZipAesSetKeys(z, keys, keySize);
    std::vector<uint8_t> plain = cipher;
    for (uint32_t at = 0, left = static_cast<uint32_t>(size); left > 0;) {
        uint32_t n = pieces.Next(left);
        ZipAesDecrypt(z, plain.data() + at, n);
        at += n;
        left -= n;
    }
    Check(size == 0 || memcmp(plain.data(), data, size) == 0);
    Check(ZipAesCodeMatches(z, code));
    if (size > 0) {
        std::vector<uint8_t> bad = cipher;
        bad[input[1] % size] ^= 0x80;
        ZipAes z2;
        ZipAesSetKeys(z2, keys, keySize);
        ZipAesDecrypt(z2, bad.data(), static_cast<uint32_t>(size));
        Check(!ZipAesCodeMatches(z2, code));
    }

    // SHA-1 and HMAC-SHA1 of the data in pieces; the HMAC key is the data's
    // first bytes, longer than a block at times.
    uint8_t want[20], got[20];
    EVP_Digest(data, size, want, nullptr, EVP_sha1(), nullptr);
    Sha1 s;
    Sha1Init(s);
    for (uint32_t at = 0, left = static_cast<uint32_t>(size); left > 0;) {
        uint32_t n = pieces.Next(left);
        Sha1Update(s, data + at, n);
        at += n;
        left -= n;
    }
    Sha1Final(s, got);
    Check(memcmp(want, got, 20) == 0);
    uint32_t hmacKeySize = static_cast<uint32_t>(size < 100 ? size : 100) * (input[0] & 1);
    HMAC(EVP_sha1(), data, static_cast<int>(hmacKeySize), data, size, want, &codeLength);
    HmacSha1 m;
    HmacSha1Init(m, data, hmacKeySize);
    HmacSha1Update(m, data, static_cast<uint32_t>(size));
    HmacSha1Final(m, got);
    Check(memcmp(want, got, 20) == 0);

    // PBKDF2: 1 to 4 rounds, a salt of up to 16 bytes from the keys, up to
    // 66 bytes derived (the most an AES-256 entry needs).
    uint32_t rounds = 1 + input[1] % 4, saltSize = input[0] % 17, length = 1 + input[1] % 66;
    uint8_t dkWant[66], dkGot[66];
    PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(data), static_cast<int>(size < 200 ? size : 200), keys,
                           static_cast<int>(saltSize), static_cast<int>(rounds), static_cast<int>(length), dkWant);
    Pbkdf2Sha1(data, static_cast<uint32_t>(size < 200 ? size : 200), keys, saltSize, rounds, dkGot, length);
    Check(memcmp(dkWant, dkGot, length) == 0);
    return 0;
}
