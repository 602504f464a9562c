// Small helpers for reading the archive's records: little-endian fields and
// forward skips.
#pragma once
#include <cstdint>

struct ArchiveReader;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Moves the archive's file forward by count bytes. Sizes from the archive are
// unsigned 32-bit; a single signed seek would turn a size of 2 GiB or more
// into a step backwards and let a damaged archive walk the same records
// forever. A skip past the end of the file is noticed by the next read.
void SkipForward(ArchiveReader& archive, uint32_t count);
