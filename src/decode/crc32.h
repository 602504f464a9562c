// CRC-32 of ZIP (reflected polynomial 0xEDB88320). Presetting the running
// value and complementing the result are the callers' business.
#pragma once
#include <cstddef>
#include <cstdint>

// On x86-64 (sfxmake, the tests) long runs are folded with the processor's
// carry-less multiplication where it has one, 32 bytes per instruction where
// it multiplies in 256-bit registers; the extractor (i686, for processors
// that have none) always uses the tables.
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
    // The best method the processor has, set by BuildCrc32Tables; the tests
    // lower it to try the others.
    enum class Method : uint8_t { Tables, Fold128, Fold256 };
    Method method;
#endif
};

// Bytes per lane: long runs are checked as three lanes side by side.
inline constexpr uint32_t kCrcLane = 4096;

void BuildCrc32Tables(Crc32Tables& t);
uint32_t UpdateCrc32(const Crc32Tables& t, uint32_t crc, const uint8_t* data, size_t length);
