// WinZip's AES form of ZIP encryption, as sfxmake writes it for --password:
// compression method 99, the real method in extra field 0x9901, and the
// entry's data as salt, 2-byte password verifier, AES-CTR ciphertext and a
// 10-byte HMAC-SHA1 code. The cryptography is OpenSSL's libcrypto; sfxmake
// only lays out the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip_methods.h"  // kMethodAes
#include "zip_records.h"  // kExtraAes

namespace sfxmake {

// The version that reads AES entries (5.1), for their "version needed".
constexpr uint16_t kVersionNeededAes = 51;
constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesCodeSize = 10;
// Strength 3 of the 0x9901 field: a 256-bit key.
constexpr uint8_t kAesStrength256 = 3;

// What an entry's 0x9901 field says.
struct AesField {
    uint16_t vendorVersion = 0;  // 1 (AE-1: CRC-32 kept) or 2 (AE-2: CRC-32 0)
    uint8_t strength = 0;        // 1, 2, 3: AES-128, -192, -256
    uint16_t method = 0;         // the method of the data inside the encryption
};

// The 0x9901 field among an extra field's blocks, when one is there and well
// formed (its vendor "AE", a known version and strength); otherwise none.
std::optional<AesField> FindAesField(const std::vector<uint8_t>& extra);

// Salt bytes for a strength (8, 12, 16), or 0 for an unknown one.
size_t AesSaltSize(uint8_t strength);

// The extra field block 0x9901 for an entry sfxmake encrypts: AE-2, vendor
// "AE", AES-256, the real method.
std::vector<uint8_t> AesExtraBlock(uint16_t realMethod);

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
