// The cipher, hash and key derivation of AES-encrypted entries, and the
// SHA-256 of the archive digests: the
// published test vectors (FIPS-197 appendix C, FIPS 180 / RFC 3174, RFC 2202,
// RFC 6070), then random inputs against OpenSSL's libcrypto, including whole
// WinZip AE streams encrypted by it and decrypted here in uneven pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include "decode/aes.h"
#include "decode/sha1.h"
#include "decode/sha256.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& s) {
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Repeat(size_t n, uint8_t v) { return Bytes(n, v); }

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

Bytes Sha1Of(const Bytes& data) {
    Sha1 s;
    Sha1Init(s);
    Sha1Update(s, data.data(), static_cast<uint32_t>(data.size()));
    Bytes d(kSha1Size);
    Sha1Final(s, d.data());
    return d;
}

Bytes HmacOf(const Bytes& key, const Bytes& data) {
    HmacSha1 m;
    HmacSha1Init(m, key.data(), static_cast<uint32_t>(key.size()));
    HmacSha1Update(m, data.data(), static_cast<uint32_t>(data.size()));
    Bytes d(kSha1Size);
    HmacSha1Final(m, d.data());
    return d;
}

Bytes AesOf(const Bytes& key, const Bytes& block) {
    AesKey k;
    AesSetKey(k, key.data(), static_cast<uint32_t>(key.size()));
    Bytes out(16);
    AesEncryptBlock(k, block.data(), out.data());
    return out;
}

TEST(AesVectors, Fips197AppendixC) {
    Bytes plain = Hex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(AesOf(Counting(16), plain), Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(AesOf(Counting(24), plain), Hex("dda97ca4864cdfe06eaf70a0ec0d7191"));
    EXPECT_EQ(AesOf(Counting(32), plain), Hex("8ea2b7ca516745bfeafc49904b496089"));
}

TEST(AesVectors, Sha1) {
    std::string million(1000000, 'a');
    std::string rfc3174test4;
    for (int i = 0; i < 80; ++i) rfc3174test4 += "01234567";
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {rfc3174test4, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sha1Of(Text(c.message)), Hex(c.digest)) << c.message.size() << " bytes";
}

Bytes Sha256Of(const Bytes& data) {
    Bytes d(kSha256Size);
    Sha256(data.data(), static_cast<uint32_t>(data.size()), d.data());
    return d;
}

// Python's hashlib gives the same digests (FIPS 180-2's examples, a million
// 'a's, and a piece of 1 MiB as the archive digests take them).
TEST(Sha256Vectors, PublishedAndHashlib) {
    EXPECT_EQ(Sha256Of({}), Hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(Sha256Of(Text("abc")), Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(Sha256Of(Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              Hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
    EXPECT_EQ(Sha256Of(Repeat(1000000, 'a')), Hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    EXPECT_EQ(Sha256Of(Counting(1 << 20)), Hex("fbbab289f7f94b25736c58be46a994c441fd02552cc6022352e3d86d2fab7c83"));
}

TEST(AesVectors, HmacSha1Rfc2202) {
    Bytes key4 = Counting(26);
    key4.erase(key4.begin());  // 0x01 to 0x19
    const struct {
        Bytes key;
        Bytes data;
        const char* code;
    } cases[] = {
        {Repeat(20, 0x0b), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Text("Jefe"), Text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Repeat(20, 0xaa), Repeat(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, Repeat(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Repeat(20, 0x0c), Text("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Repeat(80, 0xaa), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Repeat(80, 0xaa), Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    int i = 1;
    for (const auto& c : cases) EXPECT_EQ(HmacOf(c.key, c.data), Hex(c.code)) << "case " << i++;
}

TEST(AesVectors, Pbkdf2Rfc6070) {
    const struct {
        std::string password;
        std::string salt;
        uint32_t iterations;
        const char* key;
    } cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& c : cases) {
        Bytes want = Hex(c.key), got(want.size());
        Pbkdf2Sha1(reinterpret_cast<const uint8_t*>(c.password.data()), static_cast<uint32_t>(c.password.size()),
                   reinterpret_cast<const uint8_t*>(c.salt.data()), static_cast<uint32_t>(c.salt.size()),
                   c.iterations, got.data(), static_cast<uint32_t>(got.size()));
        EXPECT_EQ(got, want) << c.password << " " << c.iterations;
    }
}

// --- against libcrypto ---

struct Rng {
    std::mt19937 gen{20261213};
    Bytes Some(size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(gen());
        return b;
    }
    size_t Below(size_t n) { return gen() % n; }
};

Bytes OsslAes(const Bytes& key, const Bytes& data) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(data.size());
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

Bytes OsslHmac(const Bytes& key, const Bytes& data) {
    Bytes out(20);
    unsigned n = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
    return out;
}

TEST(AesDifferential, BlockHashAndCodeMatchLibcrypto) {
    Rng r;
    for (int i = 0; i < 300; ++i) {
        Bytes key = r.Some(16 + 8 * (i % 3)), block = r.Some(16);
        ASSERT_EQ(AesOf(key, block), OsslAes(key, block)) << "key of " << key.size();
        // Lengths around the 55/56/64-byte padding edges as well as long ones.
        Bytes data = r.Some(i < 150 ? static_cast<size_t>(i) : r.Below(5000));
        Bytes digest(20);
        EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha1(), nullptr);
        // Fed in random pieces, the hash is the one-shot one.
        Sha1 s;
        Sha1Init(s);
        for (size_t at = 0; at < data.size();) {
            size_t n = std::min(data.size() - at, r.Below(150) + 1);
            Sha1Update(s, data.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        Bytes mine(20);
        Sha1Final(s, mine.data());
        ASSERT_EQ(mine, digest) << data.size() << " bytes";
        Bytes hkey = r.Some(r.Below(140));
        ASSERT_EQ(HmacOf(hkey, data), OsslHmac(hkey, data)) << hkey.size() << "-byte key";
    }
}

TEST(Sha256Differential, EveryLengthAroundThePaddingMatchesLibcrypto) {
    Rng r;
    for (size_t n = 0; n < 400; ++n) {
        // Every length up to 400 (the 55/56/64-byte edges of one and two
        // padding blocks), then random long ones.
        Bytes data = r.Some(n < 300 ? n : r.Below(70000));
        Bytes digest(32);
        EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
        ASSERT_EQ(Sha256Of(data), digest) << data.size() << " bytes";
    }
}

TEST(AesDifferential, Pbkdf2MatchesLibcrypto) {
    Rng r;
    for (int i = 0; i < 40; ++i) {
        Bytes password = r.Some(r.Below(100)), salt = r.Some(r.Below(33));
        uint32_t iterations = 1 + static_cast<uint32_t>(r.Below(1200));
        size_t length = 1 + r.Below(66);
        Bytes want(length), got(length);
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                               salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations),
                               static_cast<int>(length), want.data());
        Pbkdf2Sha1(password.data(), static_cast<uint32_t>(password.size()), salt.data(),
                   static_cast<uint32_t>(salt.size()), iterations, got.data(), static_cast<uint32_t>(length));
        ASSERT_EQ(got, want) << i;
    }
}

// One WinZip AE stream as libcrypto makes it: salt, verifier, the data in
// AES-CTR with a little-endian counter from 1, and the first 10 bytes of
// the HMAC-SHA1 of the encrypted data.
struct AeStream {
    Bytes salt, verifier, cipher, code;
};

AeStream OsslEncrypt(uint32_t strength, const Bytes& password, const Bytes& plain, Rng& r) {
    AeStream s;
    uint32_t keySize = 8 + 8 * strength;
    s.salt = r.Some(4 + 4 * strength);
    Bytes derived(2 * keySize + 2);
    PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                           s.salt.data(), static_cast<int>(s.salt.size()), 1000, static_cast<int>(derived.size()),
                           derived.data());
    Bytes key(derived.begin(), derived.begin() + keySize), auth(derived.begin() + keySize, derived.begin() + 2 * keySize);
    s.verifier.assign(derived.end() - 2, derived.end());
    Bytes counters;
    for (uint64_t block = 1; counters.size() < plain.size(); ++block) {
        Bytes c(16, 0);
        for (int j = 0; j < 8; ++j) c[j] = static_cast<uint8_t>(block >> (8 * j));
        counters.insert(counters.end(), c.begin(), c.end());
    }
    Bytes stream = OsslAes(key, counters);
    s.cipher = plain;
    for (size_t i = 0; i < plain.size(); ++i) s.cipher[i] ^= stream[i];
    s.code = OsslHmac(auth, s.cipher);
    s.code.resize(10);
    return s;
}

TEST(AesDifferential, WinZipAeStreamsDecryptAndAuthenticate) {
    Rng r;
    for (int i = 0; i < 24; ++i) {
        uint32_t strength = 1 + i % 3;
        Bytes password = r.Some(1 + r.Below(40));
        Bytes plain = r.Some(i < 3 ? 0 : r.Below(70000));
        AeStream s = OsslEncrypt(strength, password, plain, r);
        ZipAes z;
        ASSERT_TRUE(ZipAesStart(z, strength, password.data(), static_cast<uint32_t>(password.size()), s.salt.data(),
                                s.verifier.data()));
        Bytes data = s.cipher;
        for (size_t at = 0; at < data.size();) {
            size_t n = std::min(data.size() - at, r.Below(40000) + 1);
            ZipAesDecrypt(z, data.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        ASSERT_EQ(data, plain) << "strength " << strength << ", " << plain.size() << " bytes";
        EXPECT_TRUE(ZipAesCodeMatches(z, s.code.data()));

        // One changed bit of the encrypted data fails the code.
        if (!s.cipher.empty()) {
            Bytes bad = s.cipher;
            bad[r.Below(bad.size())] ^= static_cast<uint8_t>(1u << r.Below(8));
            ZipAes z2;
            ZipAesStart(z2, strength, password.data(), static_cast<uint32_t>(password.size()), s.salt.data(),
                        s.verifier.data());
            ZipAesDecrypt(z2, bad.data(), static_cast<uint32_t>(bad.size()));
            EXPECT_FALSE(ZipAesCodeMatches(z2, s.code.data()));
        }
        // Another password fails the verifier (unless it meets it by chance,
        // one in 65,536: then the code still fails).
        Bytes other = password;
        other[0] ^= 1;
        ZipAes z3;
        if (ZipAesStart(z3, strength, other.data(), static_cast<uint32_t>(other.size()), s.salt.data(),
                        s.verifier.data())) {
            Bytes d = s.cipher;
            ZipAesDecrypt(z3, d.data(), static_cast<uint32_t>(d.size()));
            EXPECT_FALSE(ZipAesCodeMatches(z3, s.code.data()));
        }
    }
}

}  // namespace
