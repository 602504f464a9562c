#include "pack/aes_encrypt.h"

#include <algorithm>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "io/bytes.h"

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

}  // namespace

// AES-256 in the counter mode of this format: the counter is a 128-bit
// little-endian number starting at 1, one per 16-byte block, and the last
// block takes only as much key stream as it has bytes. (libcrypto's own CTR
// mode counts big-endian, so the counter blocks are made here, encrypted in
// ECB mode a batch at a time and XORed onto the data.) The code is
// HMAC-SHA1 over the encrypted data, its first 10 bytes.
struct AesEncryptor::State {
    uint8_t salt[kSaltSize];
    Secret keys;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cipher{EVP_CIPHER_CTX_new()};
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* macCtx = nullptr;
    std::vector<uint8_t> counters = std::vector<uint8_t>(kBatchBlocks * kBlock);
    std::vector<uint8_t> stream = std::vector<uint8_t>(kBatchBlocks * kBlock);
    size_t used = kBatchBlocks * kBlock;  // key stream bytes taken from `stream`
    uint64_t counter = 1;                 // the high 64 bits stay 0: no entry reaches 2^64 blocks

    void Refill() {
        for (size_t b = 0; b < kBatchBlocks; ++b, ++counter) {
            uint8_t* c = &counters[b * kBlock];
            for (int i = 0; i < 8; ++i) c[i] = uint8_t(counter >> (8 * i));
            std::fill(c + 8, c + kBlock, uint8_t(0));
        }
        int out = 0;
        if (EVP_EncryptUpdate(cipher.get(), stream.data(), &out, counters.data(), int(counters.size())) != 1 ||
            size_t(out) != counters.size())
            throw Failure("libcrypto failed to encrypt with AES-256");
        used = 0;
    }

    ~State() {
        OPENSSL_cleanse(stream.data(), stream.size());
        EVP_MAC_CTX_free(macCtx);
        EVP_MAC_free(mac);
    }
};

AesEncryptor::AesEncryptor(const std::string& password) : s_(new State) {
    std::unique_ptr<State> s(s_);
    if (RAND_bytes(s->salt, int(kSaltSize)) != 1) throw Failure("no random bytes for the AES salt");
    // PBKDF2-HMAC-SHA1 gives the AES key, the HMAC key and the verifier,
    // one behind the other.
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), s->salt, int(kSaltSize), kIterations,
                               int(sizeof s->keys.bytes), s->keys.bytes) != 1)
        throw Failure("libcrypto failed to derive the AES keys");
    if (!s->cipher ||
        EVP_EncryptInit_ex(s->cipher.get(), EVP_aes_256_ecb(), nullptr, s->keys.bytes, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(s->cipher.get(), 0) != 1)
        throw Failure("libcrypto refused to set up AES-256");
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    s->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    s->macCtx = s->mac ? EVP_MAC_CTX_new(s->mac) : nullptr;
    if (!s->macCtx || EVP_MAC_init(s->macCtx, s->keys.bytes + kKeySize, kKeySize, params) != 1)
        throw Failure("libcrypto refused to set up HMAC-SHA1");
    s.release();
}

AesEncryptor::~AesEncryptor() { delete s_; }

std::vector<uint8_t> AesEncryptor::Header() const {
    std::vector<uint8_t> h(s_->salt, s_->salt + kSaltSize);
    h.insert(h.end(), s_->keys.bytes + 2 * kKeySize, s_->keys.bytes + sizeof s_->keys.bytes);
    return h;
}

void AesEncryptor::Apply(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (s_->used == s_->stream.size()) s_->Refill();
        data[i] ^= s_->stream[s_->used++];
    }
    if (size && EVP_MAC_update(s_->macCtx, data, size) != 1)
        throw Failure("libcrypto failed to compute the HMAC-SHA1 code");
}

std::vector<uint8_t> AesEncryptor::Code() {
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t macSize = 0;
    if (EVP_MAC_final(s_->macCtx, mac, &macSize, sizeof mac) != 1 || macSize < kAesCodeSize)
        throw Failure("libcrypto failed to compute the HMAC-SHA1 code");
    return std::vector<uint8_t>(mac, mac + kAesCodeSize);
}

std::vector<uint8_t> EncryptAes256(const std::string& password, const std::vector<uint8_t>& data) {
    AesEncryptor e(password);
    std::vector<uint8_t> out = e.Header();
    size_t at = out.size();
    out.insert(out.end(), data.begin(), data.end());
    e.Apply(out.data() + at, data.size());
    std::vector<uint8_t> code = e.Code();
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

}  // namespace sfxmake
