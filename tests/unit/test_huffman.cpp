// The Huffman table builder: result codes, root index bits, the shape of the
// table chain, and running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "decode/huffman.h"
#include "platform/host/host_script.h"
#include "startup/report.h"
#include "support/decode_support.h"
#include "support/decode_volume_stub.h"

using namespace decode_test;

namespace {

const uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Built {
    int result;
    uint32_t lookupBits;
    HuffEntry* table;
    std::vector<uint32_t> tableSizes;  // slots of each table of the chain
    long allocations;
};

// Table sizes follow from the link slots: a table's size is 2^(op - 16) of
// the slot that links to it; the root's is 2^lookupBits.
void CollectSizes(const HuffEntry* t, uint32_t slots, std::vector<uint32_t>& out) {
    out.push_back(slots);
    for (uint32_t k = 0; k < slots; ++k)
        if (t[k].op > 16 && t[k].op <= 32) CollectSizes(t[k].next, 1u << (t[k].op - 16), out);
}

Built Build(DecoderFixture& f, const std::vector<uint16_t>& lengths, uint32_t simple, const uint16_t* bases,
            const uint16_t* extras, uint32_t lookup) {
    Built b{};
    long before = plat::host::Host().allocCount;
    b.lookupBits = lookup;
    b.result = BuildHuffmanTable(f.rs, lengths.data(), static_cast<uint32_t>(lengths.size()), simple, bases,
                                 extras, &b.table, &b.lookupBits);
    b.allocations = plat::host::Host().allocCount - before;
    if (b.table) CollectSizes(b.table, 1u << b.lookupBits, b.tableSizes);
    return b;
}

// Decodes the code of a symbol (given bit-reversed, first bit lowest) through
// the tables; returns the slot reached.
const HuffEntry* Lookup(const HuffEntry* t, uint32_t bits, uint32_t code) {
    const HuffEntry* e = t + (code & ((1u << bits) - 1));
    while (e->op > 16 && e->op != 99) {
        code >>= e->bits;
        uint32_t more = e->op - 16u;
        e = e->next + (code & ((1u << more) - 1));
    }
    return e;
}

uint32_t Reverse(uint32_t code, uint32_t len) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < len; ++k) r |= ((code >> k) & 1) << (len - 1 - k);
    return r;
}

TEST(HuffmanTable, FixedLiteralLengthCode) {
    DecoderFixture f;
    std::vector<uint16_t> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Built b = Build(f, l, 257, kLengthBase, kLengthExtra, 7);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.lookupBits, 7u);
    ASSERT_EQ(b.tableSizes.size(), 105u);
    EXPECT_EQ(b.allocations, 105);
    EXPECT_EQ(b.tableSizes[0], 128u);
    EXPECT_EQ(std::count(b.tableSizes.begin(), b.tableSizes.end(), 2u), 76);
    EXPECT_EQ(std::count(b.tableSizes.begin(), b.tableSizes.end(), 4u), 28);
    // Canonical codes decode to their symbols: 'A' (8 bits 0x30 + 65),
    // 200 (9 bits), end of block (7 bits 0), 285 (length 258), 287 (invalid).
    const HuffEntry* e = Lookup(b.table, 7, Reverse(0x30 + 65, 8));
    EXPECT_EQ(e->op, kOpLiteral);
    EXPECT_EQ(e->value, 65);
    e = Lookup(b.table, 7, Reverse(0x190 + 200 - 144, 9));
    EXPECT_EQ(e->op, kOpLiteral);
    EXPECT_EQ(e->value, 200);
    e = Lookup(b.table, 7, 0);
    EXPECT_EQ(e->op, kOpEndOfBlock);
    EXPECT_EQ(e->bits, 7);
    e = Lookup(b.table, 7, Reverse(0xC0 + 5, 8));
    EXPECT_EQ(e->op, 0);
    EXPECT_EQ(e->value, 258);
    EXPECT_EQ(Lookup(b.table, 7, Reverse(0xC0 + 7, 8))->op, kOpInvalid);
    FreeHuffmanTable(b.table);
}

TEST(HuffmanTable, FixedDistanceCodeIsIncomplete) {
    DecoderFixture f;
    Built b = Build(f, std::vector<uint16_t>(30, 5), 0, kDistBase, kDistExtra, 5);
    EXPECT_EQ(b.result, 1);
    ASSERT_EQ(b.tableSizes, std::vector<uint32_t>{32});
    EXPECT_EQ(b.table[Reverse(13, 5)].value, 97);
    EXPECT_EQ(b.table[Reverse(13, 5)].op, 5);
    EXPECT_EQ(b.table[Reverse(30, 5)].op, kOpInvalid);
    EXPECT_EQ(b.table[Reverse(31, 5)].op, kOpInvalid);
    FreeHuffmanTable(b.table);
}

TEST(HuffmanTable, ResultsAndRootBits) {
    struct Case {
        const char* name;
        std::vector<uint16_t> lengths;
        uint32_t asked;
        int result;
        uint32_t lookupBits;
        std::vector<uint32_t> sizes;
    };
    std::vector<uint16_t> longOnes(19, 0);
    longOnes[3] = 8;
    longOnes[4] = 8;
    std::vector<uint16_t> oneToSeven = {1, 2, 3, 4, 5, 6, 7, 7};
    const Case cases[] = {
        {"all_zero", std::vector<uint16_t>(19, 0), 7, 0, 0, {}},
        {"single_length_1", {0, 0, 0, 1, 0}, 7, 0, 1, {2}},
        {"one_one_one", {1, 1, 1}, 7, 2, 7, {}},
        {"one_and_two", {1, 2}, 7, 1, 2, {4}},
        {"lengths_1_to_7_asked_9", oneToSeven, 9, 0, 7, {128}},
        {"all_at_least_8_asked_7", longOnes, 7, 1, 8, {256}},
        {"complete_1_2_2", {1, 2, 2}, 7, 0, 2, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture f;
        Built b = Build(f, c.lengths, static_cast<uint32_t>(c.lengths.size()), nullptr, nullptr, c.asked);
        EXPECT_EQ(b.result, c.result);
        if (c.result != 2) {
            EXPECT_EQ(b.lookupBits, c.lookupBits);
        }
        EXPECT_EQ(b.tableSizes, c.sizes);
        if (c.result == 2) {
            EXPECT_EQ(b.allocations, 0);
        }
        FreeHuffmanTable(b.table);
    }
    // A single code of length 1: its symbol and an invalid slot.
    DecoderFixture f;
    Built b = Build(f, {0, 0, 0, 1, 0}, 5, nullptr, nullptr, 7);
    EXPECT_EQ(b.table[0].value, 3);
    EXPECT_EQ(b.table[0].op, kOpLiteral);
    EXPECT_EQ(b.table[1].op, kOpInvalid);
    FreeHuffmanTable(b.table);
    FreeHuffmanTable(nullptr);
}

TEST(HuffmanTable, EveryCodeOfALongCodeDecodes) {
    // A complete code with lengths from 1 to 15 through sub-tables at two
    // levels with 6 root bits, as dynamic distance codes use them.
    std::vector<uint16_t> l;
    for (uint16_t len = 1; len <= 14; ++len) l.push_back(len);
    l.push_back(15);
    l.push_back(15);
    DecoderFixture f;
    Built b = Build(f, l, 0, kDistBase, kDistExtra, 6);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.lookupBits, 6u);
    uint32_t code = 0;
    for (size_t s = 0; s < l.size(); ++s) {
        SCOPED_TRACE(s);
        if (s > 0) code = (code + 1) << (l[s] - l[s - 1]);
        const HuffEntry* e = Lookup(b.table, 6, Reverse(code, l[s]));
        EXPECT_EQ(e->value, kDistBase[s]);
    }
    FreeHuffmanTable(b.table);
}

TEST(HuffmanTable, OutOfMemoryIsReportedAndAborts) {
    DecoderFixture f;
    std::vector<uint16_t> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (long failAt : {1L, 50L}) {
        SCOPED_TRACE(failAt);
        auto& host = plat::host::Host();
        host.boxes.clear();
        host.failAllocAt = host.allocCount + failAt;
        HuffEntry* t = nullptr;
        uint32_t bits = 7;
        try {
            BuildHuffmanTable(f.rs, l.data(), 288, 257, kLengthBase, kLengthExtra, &t, &bits);
            ADD_FAILURE() << "no abort";
        } catch (const RunAbort& a) {
            EXPECT_EQ(a.code, 2);
        }
        host.failAllocAt = 0;
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, "not enough memory");
        EXPECT_EQ(host.boxes[0].caption, "Korvel Self-Extractor");
        EXPECT_EQ(host.boxes[0].type, plat::kMbIconError);
    }
}

}  // namespace
