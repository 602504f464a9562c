// Decoding tables for the canonical prefix codes of Deflate.
//
// A table is an array of 32-bit entries in storage the caller owns. The
// first 2^rootBits entries are indexed by the next rootBits input bits (the
// first code bit lowest); a code longer than rootBits continues in a
// sub-table placed behind the root, which its root entry links to. A build
// never writes past the capacity it is given.
#pragma once
#include <cstdint>

// Entry layout:
//   bits 0-7    every bit the entry takes from the input at this level: its
//               code bits, and the extra bits of a length or distance (so
//               that one shift drops both); the root bits for a link
//   bits 8-11   code bits at this level (the extra bits lie above them);
//               index bits of the sub-table for a link
//   bits 12-14  kind: kEntryLink, kEntryEnd, kEntryBad; none for a length or
//               distance base
//   bits 16-30  value: length or distance base, symbol, sub-table offset
//   bit 31      a literal byte (in bits 16-23)
// A length or distance symbol's entry as given to the builder carries its
// extra bit count in bits 0-7; the builder adds the code's bits to both fields.
inline constexpr uint32_t kEntryLink = 0x1000;
inline constexpr uint32_t kEntryEnd = 0x2000;
inline constexpr uint32_t kEntryBad = 0x4000;
inline constexpr uint32_t kEntryLiteral = 0x80000000u;

inline constexpr uint32_t EntryDrop(uint32_t e) { return e & 0xFF; }
inline constexpr uint32_t EntryCodeBits(uint32_t e) { return (e >> 8) & 15; }
inline constexpr uint32_t EntryIndexBits(uint32_t e) { return (e >> 8) & 15; }
inline constexpr uint32_t EntryExtra(uint32_t e) { return EntryDrop(e) - EntryCodeBits(e); }
inline constexpr uint32_t EntryValue(uint32_t e) { return (e >> 16) & 0x7FFF; }

enum class CodeShape {
    Complete,       // every bit pattern is a code
    SingleShort,    // one code of one bit: the other pattern is invalid
    Incomplete,     // some patterns are no code
    Empty,          // no code at all; the table is left as it was
    Oversubscribed  // more codes than patterns; the table is unusable
};

// Builds the table for count symbols with the given code lengths (0 = the
// symbol has no code, at most 15). symbols[s] is the entry of symbol s
// without its code bits. Patterns that are no code get kEntryBad.
CodeShape BuildDecodeTable(uint32_t* table, uint32_t capacity, uint32_t rootBits, const uint8_t* lengths,
                           uint32_t count, const uint32_t* symbols);
