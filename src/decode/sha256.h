// SHA-256 of a block of bytes in memory, in one call: the digest the
// finished file records for each piece of an archive that lies outside it.
#pragma once
#include <cstdint>

inline constexpr uint32_t kSha256Size = 32;

void Sha256(const uint8_t* data, uint32_t n, uint8_t digest[kSha256Size]);
