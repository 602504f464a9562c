// Huffman decoding tables: a root table indexed by the first lookupBits code
// bits and sub-tables for longer codes, chained in allocation order.
#pragma once
#include <cstdint>

struct RunState;

#pragma pack(push, 1)
struct HuffEntry {
    uint8_t op;     // 0..13 extra bits of a base; 15 end of block; 16 literal; 17..32 link; 99 invalid
    uint8_t bits;   // code bits consumed at this level
    union {
        uint16_t value;
        HuffEntry* next;
    };
};
#pragma pack(pop)

inline constexpr uint8_t kOpEndOfBlock = 15;
inline constexpr uint8_t kOpLiteral = 16;
inline constexpr uint8_t kOpInvalid = 99;

// Result: 0 complete (or empty, or one code of length 1); 1 incomplete
// (tables built, caller frees); 2 over-subscribed (nothing allocated).
// Out of memory is reported as "not enough memory" and does not return.
int BuildHuffmanTable(RunState& rs, const uint16_t* lengths, uint32_t count, uint32_t simpleCount,
                      const uint16_t* bases, const uint16_t* extras, HuffEntry** table,
                      uint32_t* lookupBits);
int FreeHuffmanTable(HuffEntry* table);
