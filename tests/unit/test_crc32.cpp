// CRC-32 against zlib's: every length around the points where the method
// changes (the 8-byte steps, the 64-byte folding and its 16-byte tail, the
// 256-byte folding in wide registers and its 32- and 16-byte tails, the
// three lanes of the tables), at every alignment, from a running value, and
// in pieces; by each method the processor has.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "decode/crc32.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 rng(7);
    std::vector<uint8_t> b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

uint32_t Zlib(uint32_t start, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(crc32(start, p, static_cast<uInt>(n)));
}

// Ours in zlib's convention (preset and complement around the running value).
uint32_t Ours(const Crc32Tables& t, uint32_t start, const uint8_t* p, size_t n) {
    return ~UpdateCrc32(t, ~start, p, n);
}

// 0 the tables alone, 1 folding 16 bytes per multiplication, 2 folding 32.
class Crc32 : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        BuildCrc32Tables(tables_);
#if KORVEL_CRC_FOLDING
        if (GetParam() > static_cast<int>(tables_.method)) GTEST_SKIP() << "this processor lacks the method";
        tables_.method = static_cast<Crc32Tables::Method>(GetParam());
#else
        if (GetParam() > 0) GTEST_SKIP() << "no folding in this build";
#endif
    }
    Crc32Tables tables_;
};

TEST_P(Crc32, EveryLengthAndAlignmentMatchesZlib) {
    const auto data = RandomBytes(3 * kCrcLane * 2 + 200);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
    for (size_t n : {size_t(1023), size_t(1024), size_t(1025), size_t(3 * kCrcLane - 1), size_t(3 * kCrcLane),
                     size_t(3 * kCrcLane + 79), size_t(6 * kCrcLane + 17)})
        lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t offset = 0; offset < 16; ++offset) {
            if (offset + n > data.size()) continue;
            const uint8_t* p = data.data() + offset;
            ASSERT_EQ(Ours(tables_, 0, p, n), Zlib(0, p, n)) << "length " << n << " offset " << offset;
            ASSERT_EQ(Ours(tables_, 0xDEADBEEFu, p, n), Zlib(0xDEADBEEFu, p, n))
                << "from a running value, length " << n << " offset " << offset;
        }
    }
}

TEST_P(Crc32, PiecesGiveTheWholeValue) {
    const auto data = RandomBytes(100000);
    for (size_t piece : {1, 15, 63, 64, 65, 255, 256, 1000, 12289, 40000}) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += piece)
            c = UpdateCrc32(tables_, c, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(~c, Zlib(0, data.data(), data.size())) << "pieces of " << piece;
    }
}

TEST_P(Crc32, ZerosAndOnes) {
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
        std::vector<uint8_t> data(5000, fill);
        EXPECT_EQ(Ours(tables_, 0, data.data(), data.size()), Zlib(0, data.data(), data.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Crc32, ::testing::Values(0, 1, 2), [](const auto& info) {
    return info.param == 0 ? "Tables" : info.param == 1 ? "Folded" : "FoldedWide";
});

}  // namespace
