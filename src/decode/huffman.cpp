// Huffman decoding tables for the canonical prefix codes of Deflate.
//
// A build turns a list of code lengths into a root table indexed by the first
// lookupBits bits of a code (taken bit-reversed, first code bit lowest) and
// sub-tables for the longer codes. Each table is one zero-filled block whose
// first slot links to the table allocated after it, so that the tables of one
// build form a chain from the root that FreeHuffmanTable walks.
#include "decode/huffman.h"

#include "platform/platform.h"
#include "startup/messages.h"
#include "startup/report.h"
#include "startup/run_state.h"

namespace {

constexpr uint32_t kMaxLen = 16;
constexpr uint32_t kMaxSymbols = 288;
constexpr uint32_t kMaxLevels = kMaxLen + 1;

// Allocates a table of 2^bits slots behind its link slot; null when out of memory.
HuffEntry* AllocTable(uint32_t bits) {
    size_t slots = (size_t(1) << bits) + 1;
    auto* block = static_cast<HuffEntry*>(plat::AllocZeroed(slots * sizeof(HuffEntry)));
    return block ? block + 1 : nullptr;
}

}  // namespace

int BuildHuffmanTable(RunState& rs, const uint16_t* lengths, uint32_t count, uint32_t simpleCount,
                      const uint16_t* bases, const uint16_t* extras, HuffEntry** table,
                      uint32_t* lookupBits) {
    *table = nullptr;
    if (count > kMaxSymbols) count = kMaxSymbols;

    // 1. Codes of each length.
    uint32_t lenCount[kMaxLen + 1] = {};
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s] <= kMaxLen ? lengths[s] : kMaxLen;
        ++lenCount[len];
    }

    // 2. No code at all.
    if (lenCount[0] == count) {
        *lookupBits = 0;
        return 0;
    }

    // 3. Root index bits: the request, kept within the shortest and longest code.
    uint32_t minLen = 1;
    while (lenCount[minLen] == 0) ++minLen;
    uint32_t maxLen = kMaxLen;
    while (lenCount[maxLen] == 0) --maxLen;
    uint32_t l = *lookupBits;
    if (l < minLen) l = minLen;
    if (l > maxLen) l = maxLen;
    *lookupBits = l;

    // 4. Check the code and complete it with filler codes of the longest length.
    int32_t left = int32_t(1) << minLen;
    for (uint32_t len = minLen; len < maxLen; ++len) {
        left -= int32_t(lenCount[len]);
        if (left < 0) return 2;
        left <<= 1;
    }
    left -= int32_t(lenCount[maxLen]);
    if (left < 0) return 2;

    // 5. Symbols with a code, by length and then by symbol number.
    uint16_t sorted[kMaxSymbols];
    uint32_t offset[kMaxLen + 2] = {};
    for (uint32_t len = 1; len <= kMaxLen; ++len) offset[len + 1] = offset[len] + lenCount[len];
    lenCount[maxLen] += uint32_t(left);
    uint32_t listed = 0;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s] <= kMaxLen ? lengths[s] : kMaxLen;
        if (len) {
            sorted[offset[len]++] = uint16_t(s);
            ++listed;
        }
    }
    uint32_t total = listed + uint32_t(left);

    // 6. Walk the codes in canonical order and fill the tables level by level.
    uint32_t remaining[kMaxLen + 1];
    for (uint32_t len = 0; len <= kMaxLen; ++len) remaining[len] = lenCount[len];
    HuffEntry* levelTable[kMaxLevels] = {};
    uint32_t levelSize[kMaxLevels] = {};
    uint32_t levelPrefix[kMaxLevels] = {};
    HuffEntry* lastTable = nullptr;  // end of the chain
    int h = -1;                      // no level open yet
    int32_t w = -int32_t(l);
    uint32_t i = 0;                  // the current code, bit-reversed
    uint32_t symbolIndex = 0;
    uint32_t len = minLen;

    for (uint32_t c = 0; c < total; ++c) {
        while (remaining[len] == 0) ++len;
        uint32_t k = len;

        // 6.1 Open levels until the code ends within the current one.
        while (int32_t(k) > w + int32_t(l)) {
            ++h;
            w += int32_t(l);
            uint32_t j = k - uint32_t(w);
            uint32_t limit = maxLen - uint32_t(w);
            if (limit > l) limit = l;
            if (j < limit && remaining[k] < (uint32_t(1) << j)) {
                uint32_t free = (uint32_t(1) << j) - remaining[k];
                for (uint32_t kk = k + 1;; ++kk) {
                    ++j;
                    if (j >= limit) break;
                    free <<= 1;
                    uint32_t there = kk <= kMaxLen ? remaining[kk] : 0;
                    if (free <= there) break;
                    free -= there;
                }
            }
            HuffEntry* t = AllocTable(j);
            if (!t) {
                if (levelTable[0]) FreeHuffmanTable(levelTable[0]);
                *table = nullptr;
                ShowFatalError(rs, kNotEnoughMemory);
            }
            if (lastTable) lastTable[-1].next = t;
            lastTable = t;
            levelTable[h] = t;
            levelSize[h] = uint32_t(1) << j;
            if (h > 0) {
                uint32_t at = (i >> (uint32_t(w) - l)) & (levelSize[h - 1] - 1);
                HuffEntry& link = levelTable[h - 1][at];
                link.op = uint8_t(16 + j);
                link.bits = uint8_t(l);
                link.next = t;
            } else {
                *table = t;
            }
            levelPrefix[h] = i & ((uint32_t(1) << w) - 1);
        }

        // 6.2 The slot content.
        HuffEntry slot;
        slot.next = nullptr;
        slot.bits = uint8_t(k - uint32_t(w));
        if (symbolIndex >= listed) {
            slot.op = kOpInvalid;
            slot.value = 0;
        } else {
            uint32_t s = sorted[symbolIndex++];
            if (s < simpleCount) {
                slot.op = s < 256 ? kOpLiteral : kOpEndOfBlock;
                slot.value = uint16_t(s);
            } else {
                slot.op = uint8_t(extras[s - simpleCount] & 0xFF);
                slot.value = bases[s - simpleCount];
            }
        }

        // 6.3 Every index whose low k - w bits are this code's bits w..k-1.
        uint32_t step = uint32_t(1) << (k - uint32_t(w));
        for (uint32_t at = i >> w; at < levelSize[h]; at += step) levelTable[h][at] = slot;

        // 6.4 Next code, bit-reversed increment of a k-bit value.
        uint32_t bit = uint32_t(1) << (k - 1);
        while (i & bit) {
            i ^= bit;
            bit >>= 1;
        }
        i |= bit;
        --remaining[k];

        // 6.5 Close the levels whose prefix the next code leaves.
        while (h > 0 && (i & ((uint32_t(1) << w) - 1)) != levelPrefix[h]) {
            --h;
            w -= int32_t(l);
        }
    }

    // 7. Incomplete codes are reported, except a single code of length 1.
    return (left > 0 && maxLen != 1) ? 1 : 0;
}

int FreeHuffmanTable(HuffEntry* table) {
    while (table) {
        HuffEntry* block = table - 1;
        HuffEntry* next = block->next;
        plat::Free(block);
        table = next;
    }
    return 0;
}
