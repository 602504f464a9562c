// Decoding tables for the canonical prefix codes of Deflate.
//
// Codes are assigned in canonical order (shorter codes first, and by symbol
// within one length). A code of up to rootBits bits belongs in every root
// slot whose low bits are its bit-reversed pattern: it is written once among
// the first 2^len slots, and the slots filled so far are doubled (copied
// behind themselves) as the length grows, and at the end up to the whole
// root, so that it lands in all of them. Longer codes are grouped by
// their first rootBits bits; each group gets one sub-table just large enough
// for the group's longest code, which canonical order lets us size from the
// codes that are still to be placed.
#include "decode/huffman.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxBits = 15;

void Fill(uint32_t* p, uint32_t n, uint32_t e) {
    for (uint32_t i = 0; i < n; ++i) p[i] = e;
}

}  // namespace

CodeShape BuildDecodeTable(uint32_t* table, uint32_t capacity, uint32_t rootBits, const uint8_t* lengths,
                           uint32_t count, const uint32_t* symbols) {
    uint32_t perLength[kMaxBits + 1] = {};
    for (uint32_t s = 0; s < count; ++s) ++perLength[lengths[s] <= kMaxBits ? lengths[s] : 0];
    if (perLength[0] == count) return CodeShape::Empty;

    int32_t left = 1;
    for (uint32_t len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - static_cast<int32_t>(perLength[len]);
        if (left < 0) return CodeShape::Oversubscribed;
    }
    const uint32_t rootSize = 1u << rootBits;
    if (rootSize > capacity) return CodeShape::Oversubscribed;

    // Symbols sorted by code length, then by symbol.
    uint16_t start[kMaxBits + 2] = {};
    for (uint32_t len = 1; len <= kMaxBits; ++len) start[len + 1] = static_cast<uint16_t>(start[len] + perLength[len]);
    uint16_t sorted[320];
    uint32_t codes = start[kMaxBits + 1];
    if (codes > sizeof sorted / sizeof sorted[0]) return CodeShape::Oversubscribed;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (len != 0 && len <= kMaxBits) sorted[start[len]++] = static_cast<uint16_t>(s);
    }

    uint32_t remaining[kMaxBits + 1];
    for (uint32_t len = 0; len <= kMaxBits; ++len) remaining[len] = perLength[len];

    uint32_t next = rootSize;        // first free slot behind the root
    uint32_t group = rootSize;       // root slot of the current sub-table (none yet)
    uint32_t subBase = 0, subBits = 0;
    uint32_t reversed = 0;           // canonical code, first bit lowest
    uint32_t len = 1;
    while (remaining[len] == 0) ++len;
    // Root slots [0, filled) hold every code of up to len bits. The slots
    // no code takes are bad in an incomplete code; in a complete one a
    // longer code's link or entry overwrites them.
    uint32_t filled = 1u << (len < rootBits ? len : rootBits);
    if (left > 0) Fill(table, filled, kEntryBad);
    for (uint32_t k = 0; k < codes; ++k) {
        uint32_t symbol = sorted[k];
        if (len <= rootBits) {
            for (; filled < (1u << len); filled <<= 1) memcpy(table + filled, table, filled * sizeof *table);
            table[reversed] = symbols[symbol] + len * 0x101;
        } else {
            for (; filled < rootSize; filled <<= 1) memcpy(table + filled, table, filled * sizeof *table);
            uint32_t prefix = reversed & (rootSize - 1);
            if (prefix != group) {
                // Size the group's table: grow while the codes still to come
                // do not fill it.
                uint32_t bits = len - rootBits;
                int32_t room = 1 << bits;
                for (uint32_t l = len;; ) {
                    room -= static_cast<int32_t>(remaining[l]);
                    if (room <= 0 || l == kMaxBits) break;
                    ++l;
                    ++bits;
                    room <<= 1;
                }
                if (next + (1u << bits) > capacity) return CodeShape::Oversubscribed;
                subBase = next;
                subBits = bits;
                next += 1u << bits;
                if (left > 0) Fill(table + subBase, 1u << bits, kEntryBad);
                table[prefix] = kEntryLink | rootBits | (bits << 8) | (subBase << 16);
                group = prefix;
            }
            uint32_t e = symbols[symbol] + (len - rootBits) * 0x101;
            for (uint32_t i = reversed >> rootBits; i < (1u << subBits); i += 1u << (len - rootBits))
                table[subBase + i] = e;
        }
        --remaining[len];
        // The next code: one more, counted from the code's first bit (its
        // highest, here the top of len bits) down. A longer code continues
        // from it with a 0 appended, which leaves the reversed bits as they are.
        uint32_t bit = 1u << (len - 1);
        while (reversed & bit) bit >>= 1;
        reversed = (reversed & (bit - 1)) | bit;
        if (k + 1 < codes) {
            while (remaining[len] == 0) ++len;
        }
    }
    for (; filled < rootSize; filled <<= 1) memcpy(table + filled, table, filled * sizeof *table);
    if (left == 0) return CodeShape::Complete;
    return (codes == 1 && perLength[1] == 1) ? CodeShape::SingleShort : CodeShape::Incomplete;
}
