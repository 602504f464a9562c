// What signing does to a PE32 file, without certificates: the bytes an
// Authenticode signer (osslsigncode, signtool) changes, where it changes
// them. The table appended is not a real one; the extractor never reads it.
#pragma once
#include <cstdint>
#include <cstring>

namespace petest {

inline constexpr uint32_t kOptionalAt = 24;  // from "PE\0\0"
inline constexpr uint32_t kCheckSumAt = 64;  // in the optional header
inline constexpr uint32_t kCertEntryAt = 128;

template <class Bytes>
void Put32At(Bytes& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

template <class Bytes>
uint32_t Lfanew(const Bytes& b) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[60 + i])) << (8 * i);
    return v;
}

// Makes the PE header at e_lfanew a PE32 one: the optional header's magic and
// 16 directory entries. The bytes must hold "MZ", e_lfanew and room for it.
template <class Bytes>
void MakePe32(Bytes& b) {
    uint32_t opt = Lfanew(b) + kOptionalAt;
    memcpy(&b[Lfanew(b)], "PE\0\0", 4);
    b[opt] = 0x0B;
    b[opt + 1] = 0x01;
    Put32At(b, opt + 92, 16);
}

// The certificate-table entry as a forger sets it.
template <class Bytes>
void SetCertEntry(Bytes& b, uint32_t at, uint32_t size) {
    Put32At(b, Lfanew(b) + kOptionalAt + kCertEntryAt, at);
    Put32At(b, Lfanew(b) + kOptionalAt + kCertEntryAt + 4, size);
}

// Signs as a signer does: the CheckSum written, zero bytes up to a multiple
// of 8, a table of tableSize bytes appended and the entry pointing at it.
// Returns the table's offset.
template <class Bytes>
uint32_t FakeSign(Bytes& b, uint32_t tableSize, uint32_t checkSum = 0x0001E98F) {
    Put32At(b, Lfanew(b) + kOptionalAt + kCheckSumAt, checkSum);
    b.resize((b.size() + 7) / 8 * 8, 0);
    uint32_t at = static_cast<uint32_t>(b.size());
    for (uint32_t i = 0; i < tableSize; ++i) b.push_back(static_cast<char>("PK\x03\x04table"[i % 9]));
    SetCertEntry(b, at, tableSize);
    return at;
}

}  // namespace petest
