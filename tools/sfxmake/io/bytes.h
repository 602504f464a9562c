// Little-endian field access (loads from the core's decode/load.h, stores
// here), alignment and the one error type of sfxmake.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "decode/load.h"

namespace sfxmake {

// A condition that stops the command. The message is shown to the user as it
// is, so it names the file, the entry or the option concerned.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Rounds v up to a multiple of a (a power of two or any positive number).
inline uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
inline uint64_t AlignDown(uint64_t v, uint64_t a) { return v / a * a; }

}  // namespace sfxmake

namespace sfxmake {
// A wrong command line: exit code 2 rather than 1.
struct UsageFailure : Failure {
    using Failure::Failure;
};
}  // namespace sfxmake
