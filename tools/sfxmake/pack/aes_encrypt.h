// WinZip's AES form of ZIP encryption, as sfxmake writes it for --password:
// compression method 99, the real method in extra field 0x9901, and the
// entry's data as salt, 2-byte password verifier, AES-CTR ciphertext and a
// 10-byte HMAC-SHA1 code. The cryptography is OpenSSL's libcrypto; sfxmake
// only lays out the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/zip_methods.h"  // kMethodAes
#include "zip/zip_records.h"  // the AES extra field

namespace sfxmake {

// One entry's data encrypted with AES-256 as it goes out, piece by piece:
// Header() (salt and verifier) first, then Apply() over the data in order,
// then Code() behind it. Each object draws its own salt.
class AesEncryptor {
public:
    // Salt, verifier and code around the encrypted data.
    static constexpr size_t kOverhead = 16 + kAesVerifierSize + kAesCodeSize;

    explicit AesEncryptor(const std::string& password);
    ~AesEncryptor();
    AesEncryptor(const AesEncryptor&) = delete;
    AesEncryptor& operator=(const AesEncryptor&) = delete;

    std::vector<uint8_t> Header() const;
    // Encrypts in place and takes the result into the code.
    void Apply(uint8_t* data, size_t size);
    std::vector<uint8_t> Code();

private:
    struct State;
    State* s_;
};

// One entry's data encrypted with AES-256 under `password` (its bytes as
// given): a fresh random salt, the verifier, the ciphertext, the code. Every
// call draws a new salt, so every entry has its own keys.
std::vector<uint8_t> EncryptAes256(const std::string& password, const std::vector<uint8_t>& data);

}  // namespace sfxmake
