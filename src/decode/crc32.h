// CRC-32 of ZIP (reflected polynomial 0xEDB88320). Presetting the running
// value and complementing the result are the callers' business.
#pragma once
#include <cstddef>
#include <cstdint>

struct Crc32Tables {
    // table[0] is the byte table; table[k] advances a byte k places further
    // back, so that eight bytes take one step.
    uint32_t table[8][256];
    // The running value's shift across one lane (kCrcLane zero bytes) and
    // across two.
    uint32_t laneShift;
    uint32_t twoLaneShift;
};

// Bytes per lane: long runs are checked as three lanes side by side.
inline constexpr uint32_t kCrcLane = 4096;

void BuildCrc32Tables(Crc32Tables& t);
uint32_t UpdateCrc32(const Crc32Tables& t, uint32_t crc, const uint8_t* data, size_t length);
