// CRC-32 of ZIP: reflected polynomial 0xEDB88320, preset and complement left
// to the callers.
//
// The per-process table in RunState is the one every user reads (the key
// schedule of the decryption uses it too). Runs of output are checked eight
// bytes at a time with seven more tables derived from it when it is built
// (kept in RunState, so they cost the extractor's file nothing); the result
// is the same as one table step per byte.
#include "decode/crc32.h"

#include <cstring>

#include "startup/run_state.h"

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void BuildCrcTable(RunState& rs) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = 0;
        uint32_t b = i;
        for (int k = 0; k < 8; ++k) {
            v = ((v ^ b) & 1) ? (v >> 1) ^ kPoly : v >> 1;
            b >>= 1;
        }
        rs.crcTable[i] = v;
    }
    for (uint32_t i = 0; i < 256; ++i) rs.crcSlices[0][i] = rs.crcTable[i];
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            rs.crcSlices[k][i] = (rs.crcSlices[k - 1][i] >> 8) ^ rs.crcTable[rs.crcSlices[k - 1][i] & 0xFF];
}

void UpdateCrc(RunState& rs, const uint8_t* data, uint32_t length) {
    uint32_t c = rs.crc;
    const auto& t = rs.crcSlices;
    while (length >= 8) {
        uint32_t a = Load32(data) ^ c;
        uint32_t b = Load32(data + 4);
        c = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
            t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        data += 8;
        length -= 8;
    }
    while (length--) c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    rs.crc = c;
}
