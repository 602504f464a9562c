#include "aes_encrypt.h"

#include <algorithm>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "bytes.h"

namespace sfxmake {

namespace {

constexpr size_t kKeySize = 32;   // AES-256
constexpr size_t kSaltSize = 16;  // the salt length that goes with AES-256
constexpr int kIterations = 1000;
constexpr size_t kBlock = 16;
// Counter blocks encrypted per call into libcrypto.
constexpr size_t kBatchBlocks = 4096;

// Key material wiped when it goes out of scope.
struct Secret {
    uint8_t bytes[2 * kKeySize + kAesVerifierSize];
    ~Secret() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// AES-256 in the counter mode of this format: the counter is a 128-bit
// little-endian number starting at 1, one per 16-byte block, and the last
// block takes only as much key stream as it has bytes. (libcrypto's own CTR
// mode counts big-endian, so the counter blocks are made here, encrypted in
// ECB mode and XORed onto the data.)
void CtrXor(const uint8_t* key, uint8_t* data, size_t size) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw Failure("libcrypto refused to set up AES-256");
    std::vector<uint8_t> counters(kBatchBlocks * kBlock), stream(kBatchBlocks * kBlock);
    uint64_t counter = 1;  // the high 64 bits stay 0: no entry reaches 2^64 blocks
    for (size_t done = 0; done < size;) {
        size_t n = std::min(size - done, counters.size());
        size_t blocks = (n + kBlock - 1) / kBlock;
        for (size_t b = 0; b < blocks; ++b, ++counter) {
            uint8_t* c = &counters[b * kBlock];
            for (int i = 0; i < 8; ++i) c[i] = uint8_t(counter >> (8 * i));
            std::fill(c + 8, c + kBlock, uint8_t(0));
        }
        int out = 0;
        if (EVP_EncryptUpdate(ctx.get(), stream.data(), &out, counters.data(), int(blocks * kBlock)) != 1 ||
            size_t(out) != blocks * kBlock)
            throw Failure("libcrypto failed to encrypt with AES-256");
        for (size_t i = 0; i < n; ++i) data[done + i] ^= stream[i];
        done += n;
    }
    OPENSSL_cleanse(stream.data(), stream.size());
}

}  // namespace

size_t AesSaltSize(uint8_t strength) {
    switch (strength) {
        case 1: return 8;
        case 2: return 12;
        case 3: return 16;
        default: return 0;
    }
}

std::optional<AesField> FindAesField(const std::vector<uint8_t>& extra) {
    const uint8_t* p = extra.data();
    size_t n = extra.size();
    for (size_t i = 0; n - i >= 4;) {
        uint16_t id = LoadLe16(p + i), len = LoadLe16(p + i + 2);
        if (len > n - i - 4) return std::nullopt;
        if (id == kExtraAes) {
            if (len < 7) return std::nullopt;
            const uint8_t* q = p + i + 4;
            AesField f{LoadLe16(q), q[4], LoadLe16(q + 5)};
            if ((f.vendorVersion != 1 && f.vendorVersion != 2) || q[2] != 'A' || q[3] != 'E' ||
                AesSaltSize(f.strength) == 0)
                return std::nullopt;
            return f;
        }
        i += 4 + size_t(len);
    }
    return std::nullopt;
}

std::vector<uint8_t> AesExtraBlock(uint16_t realMethod) {
    // AE-2 for every entry, whatever its size: the entry then stores no
    // CRC-32 of its plain data, which would let anyone test a guess at the
    // contents (a short file's above all) without the password, and the
    // HMAC code over the encrypted data checks the entry instead.
    std::vector<uint8_t> b(11);
    Put16(&b[0], kExtraAes);
    Put16(&b[2], 7);
    Put16(&b[4], 2);
    b[6] = 'A';
    b[7] = 'E';
    b[8] = kAesStrength256;
    Put16(&b[9], realMethod);
    return b;
}

std::vector<uint8_t> EncryptAes256(const std::string& password, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(kSaltSize + kAesVerifierSize + data.size() + kAesCodeSize);
    uint8_t* salt = out.data();
    if (RAND_bytes(salt, int(kSaltSize)) != 1) throw Failure("no random bytes for the AES salt");
    // PBKDF2-HMAC-SHA1 gives the AES key, the HMAC key and the verifier,
    // one behind the other.
    Secret keys;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), salt, int(kSaltSize), kIterations,
                               int(sizeof keys.bytes), keys.bytes) != 1)
        throw Failure("libcrypto failed to derive the AES keys");
    std::copy(keys.bytes + 2 * kKeySize, keys.bytes + sizeof keys.bytes, out.begin() + kSaltSize);
    uint8_t* body = out.data() + kSaltSize + kAesVerifierSize;
    std::copy(data.begin(), data.end(), body);
    CtrXor(keys.bytes, body, data.size());
    // The code: HMAC-SHA1 over the encrypted data, its first 10 bytes.
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned macSize = 0;
    static const uint8_t kNothing = 0;
    if (!HMAC(EVP_sha1(), keys.bytes + kKeySize, int(kKeySize), data.empty() ? &kNothing : body, data.size(), mac,
              &macSize) ||
        macSize < kAesCodeSize)
        throw Failure("libcrypto failed to compute the HMAC-SHA1 code");
    std::copy(mac, mac + kAesCodeSize, body + data.size());
    return out;
}

}  // namespace sfxmake
