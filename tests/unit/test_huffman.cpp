// The decoding table builder: the shape it reports for each kind of code,
// every code of a code decoding to its symbol through root and sub-tables,
// invalid patterns, and the capacity it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/huffman.h"
#include "decode/inflate.h"

namespace {

// Symbol entries that carry the symbol itself.
std::vector<uint32_t> Symbols(size_t n) {
    std::vector<uint32_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint32_t>(i) << 16;
    return s;
}

struct Decoded {
    bool valid;
    uint32_t symbol;
    uint32_t bits;  // code bits consumed
};

// Follows the table as the decoder does for the input bits given lowest first.
Decoded Lookup(const std::vector<uint32_t>& table, uint32_t rootBits, uint32_t input) {
    uint32_t e = table[input & ((1u << rootBits) - 1)];
    uint32_t used = 0;
    if (e & kEntryLink) {
        used = rootBits;
        e = table[EntryValue(e) + ((input >> rootBits) & ((1u << EntryIndexBits(e)) - 1))];
    }
    if (e & kEntryBad) return {false, 0, 0};
    return {true, EntryValue(e), used + EntryDrop(e)};
}

// Canonical codes of the lengths, bit-reversed (first code bit lowest).
std::vector<uint32_t> CanonicalReversed(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {}, next[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> out(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (!lengths[s]) continue;
        uint32_t c = next[lengths[s]]++, r = 0;
        for (int i = 0; i < lengths[s]; ++i) r |= ((c >> i) & 1) << (lengths[s] - 1 - i);
        out[s] = r;
    }
    return out;
}

// A random complete code of n symbols, no code longer than 15 bits: leaves
// split at random until there are n of them.
std::vector<uint8_t> RandomCompleteCode(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> leaves = {1, 1};
    while (leaves.size() < n) {
        size_t k = rng() % leaves.size();
        if (leaves[k] == 15) continue;
        ++leaves[k];
        leaves.push_back(leaves[k]);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    return leaves;
}

TEST(HuffmanTable, ShapeOfEachKindOfCode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        CodeShape shape;
    };
    std::vector<uint8_t> fixedLit(288);
    for (size_t s = 0; s < 288; ++s) fixedLit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    const Case cases[] = {
        {"fixed literal/length", fixedLit, CodeShape::Complete},
        {"thirty five-bit codes", std::vector<uint8_t>(30, 5), CodeShape::Incomplete},
        {"one code of one bit", {0, 0, 1, 0}, CodeShape::SingleShort},
        {"one code of two bits", {0, 2, 0}, CodeShape::Incomplete},
        {"one and two bits", {1, 2}, CodeShape::Incomplete},
        {"three codes of one bit", {1, 1, 1}, CodeShape::Oversubscribed},
        {"no code", std::vector<uint8_t>(19, 0), CodeShape::Empty},
        {"two of one bit", {1, 1}, CodeShape::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> table(kLitLenTableSize, 0x12345678u);
        auto syms = Symbols(c.lengths.size());
        EXPECT_EQ(BuildDecodeTable(table.data(), kLitLenTableSize, kLitLenRootBits, c.lengths.data(),
                                   static_cast<uint32_t>(c.lengths.size()), syms.data()),
                  c.shape);
    }
}

TEST(HuffmanTable, EveryCodeDecodesToItsSymbol) {
    std::mt19937 rng(7);
    struct Setting {
        size_t symbols;
        uint32_t rootBits;
        uint32_t capacity;
    };
    const Setting settings[] = {{286, kLitLenRootBits, kLitLenTableSize},
                                {30, kDistanceRootBits, kDistanceTableSize},
                                {19, kCodeLengthRootBits, 1u << kCodeLengthRootBits}};
    for (const Setting& st : settings) {
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> lengths = RandomCompleteCode(rng, st.symbols);
            // The code-length code has codes of at most 7 bits.
            if (st.rootBits == kCodeLengthRootBits &&
                *std::max_element(lengths.begin(), lengths.end()) > 7)
                continue;
            std::vector<uint32_t> table(st.capacity + 1, 0);
            table[st.capacity] = 0xCAFEF00Du;
            auto syms = Symbols(lengths.size());
            ASSERT_EQ(BuildDecodeTable(table.data(), st.capacity, st.rootBits, lengths.data(),
                                       static_cast<uint32_t>(lengths.size()), syms.data()),
                      CodeShape::Complete);
            ASSERT_EQ(table[st.capacity], 0xCAFEF00Du);
            std::vector<uint32_t> codes = CanonicalReversed(lengths);
            for (size_t s = 0; s < lengths.size(); ++s) {
                // Whatever follows the code does not change what it decodes to.
                uint32_t follow = static_cast<uint32_t>(rng()) << lengths[s];
                Decoded d = Lookup(table, st.rootBits, codes[s] | follow);
                ASSERT_TRUE(d.valid) << s;
                ASSERT_EQ(d.symbol, s);
                ASSERT_EQ(d.bits, lengths[s]);
            }
        }
    }
}

TEST(HuffmanTable, PatternsWithoutACodeAreInvalid) {
    // The fixed distance code as thirty symbols: patterns 30 and 31 are no code.
    std::vector<uint8_t> lengths(30, 5);
    std::vector<uint32_t> table(kDistanceTableSize, 0);
    auto syms = Symbols(30);
    BuildDecodeTable(table.data(), kDistanceTableSize, kDistanceRootBits, lengths.data(), 30, syms.data());
    std::vector<uint32_t> codes = CanonicalReversed(lengths);
    for (uint32_t s = 0; s < 30; ++s) EXPECT_EQ(Lookup(table, kDistanceRootBits, codes[s]).symbol, s);
    // Codes 11110 and 11111 (bit-reversed: 01111 and 11111).
    EXPECT_FALSE(Lookup(table, kDistanceRootBits, 0x0F).valid);
    EXPECT_FALSE(Lookup(table, kDistanceRootBits, 0x1F).valid);

    // An incomplete code with long codes: the gaps in its sub-table too.
    std::vector<uint8_t> sparse(20, 0);
    sparse[3] = 1;
    sparse[7] = 12;
    std::vector<uint32_t> t2(kLitLenTableSize, 0);
    auto s2 = Symbols(20);
    EXPECT_EQ(BuildDecodeTable(t2.data(), kLitLenTableSize, kLitLenRootBits, sparse.data(), 20, s2.data()),
              CodeShape::Incomplete);
    std::vector<uint32_t> c2 = CanonicalReversed(sparse);
    EXPECT_EQ(Lookup(t2, kLitLenRootBits, c2[3]).symbol, 3u);
    EXPECT_EQ(Lookup(t2, kLitLenRootBits, c2[7]).symbol, 7u);
    EXPECT_FALSE(Lookup(t2, kLitLenRootBits, c2[7] ^ (1u << 11)).valid);
}

TEST(HuffmanTable, NeverWritesPastItsCapacity) {
    // Long codes need sub-tables behind the root; too little room is refused
    // and nothing is written beyond it.
    std::mt19937 rng(3);
    std::vector<uint8_t> lengths = RandomCompleteCode(rng, 286);
    while (*std::max_element(lengths.begin(), lengths.end()) < 13) lengths = RandomCompleteCode(rng, 286);
    const uint32_t capacity = 1u << kLitLenRootBits;
    std::vector<uint32_t> table(capacity + 64, 0xCAFEF00Du);
    auto syms = Symbols(286);
    EXPECT_EQ(BuildDecodeTable(table.data(), capacity, kLitLenRootBits, lengths.data(), 286, syms.data()),
              CodeShape::Oversubscribed);
    for (uint32_t k = capacity; k < table.size(); ++k) ASSERT_EQ(table[k], 0xCAFEF00Du) << k;
}

}  // namespace
