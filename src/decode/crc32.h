// CRC-32 of ZIP (reflected polynomial 0xEDB88320). Presetting the running
// value and complementing the result are the callers' business.
#pragma once
#include <cstddef>
#include <cstdint>

// On x86-64 (sfxmake, the tests) long runs are folded with the processor's
// carry-less multiplication where it has one; the extractor (i686, for
// processors that have none) always uses the tables.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_CRC_FOLDING 1
#else
#define KORVEL_CRC_FOLDING 0
#endif

struct Crc32Tables {
    // table[0] is the byte table; table[k] advances a byte k places further
    // back, so that eight bytes take one step.
    uint32_t table[8][256];
    // The running value's shift across one lane (kCrcLane zero bytes) and
    // across two.
    uint32_t laneShift;
    uint32_t twoLaneShift;
#if KORVEL_CRC_FOLDING
    // Set by BuildCrc32Tables when the processor multiplies without carries;
    // clearing it makes UpdateCrc32 use the tables alone.
    bool folding;
#endif
};

// Bytes per lane: long runs are checked as three lanes side by side.
inline constexpr uint32_t kCrcLane = 4096;

void BuildCrc32Tables(Crc32Tables& t);
uint32_t UpdateCrc32(const Crc32Tables& t, uint32_t crc, const uint8_t* data, size_t length);
