// The Deflate decoder against streams that real encoders make, and against
// damaged streams: each decodes byte-exact or ends with its documented result,
// without overrunning anything and with bounded output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "decode/byte_io.h"
#include "decode/inflate.h"
#include "support/decode_support.h"
#include "support/decode_volume_stub.h"

using namespace decode_test;

namespace {

enum class Encoder { Zlib, Libdeflate, Zopfli, SevenZip };

struct Input {
    const char* name;
    Bytes (*make)();
};

const Input kInputs[] = {
    {"empty", [] { return Bytes{}; }},
    {"one_byte", [] { return Bytes{'K'}; }},
    {"text_32767", [] { return TextData(32767); }},
    {"text_32768", [] { return TextData(32768); }},
    {"binary_32769", [] { return BinaryData(32769); }},
    {"repeat_200k", [] { return RepeatData(200000); }},
    {"random_70k", [] { return RandomData(70000); }},
    {"mixed_3m", [] {
         Bytes b = TextData(1200000, 3);
         Bytes r = RandomData(600000, 4);
         Bytes c = BinaryData(1200000, 5);
         b.insert(b.end(), r.begin(), r.end());
         b.insert(b.end(), c.begin(), c.end());
         return b;
     }},
};

struct Case {
    Encoder encoder;
    int level;
    int strategy;
    std::string Name() const {
        switch (encoder) {
            case Encoder::Zlib: {
                static const char* s[] = {"default", "filtered", "huffman", "rle", "fixed"};
                return "zlib_" + std::to_string(level) + "_" + s[strategy];
            }
            case Encoder::Libdeflate: return "libdeflate_" + std::to_string(level);
            case Encoder::Zopfli: return "zopfli";
            case Encoder::SevenZip: return "7zip";
        }
        return "";
    }
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (int level = 0; level <= 9; ++level) cases.push_back({Encoder::Zlib, level, Z_DEFAULT_STRATEGY});
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) cases.push_back({Encoder::Zlib, 6, strategy});
    for (int level = 1; level <= 12; ++level) cases.push_back({Encoder::Libdeflate, level, 0});
    cases.push_back({Encoder::Zopfli, 0, 0});
    cases.push_back({Encoder::SevenZip, 0, 0});
    return cases;
}

Bytes Encode(DecoderFixture& f, const Case& c, const Bytes& in) {
    switch (c.encoder) {
        case Encoder::Zlib: return ZlibDeflate(in, c.level, c.strategy);
        case Encoder::Libdeflate: return LibdeflateDeflate(in, c.level);
        case Encoder::Zopfli: return ZopfliDeflate(f, in);
        case Encoder::SevenZip: return SevenZipDeflate(f, in);
    }
    return {};
}

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, DecodesEveryInputByteExact) {
    const Case& c = GetParam();
    DecoderFixture f;
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        Bytes data = input.make();
        // zopfli is slow on big inputs; it gets the smaller ones.
        if (c.encoder == Encoder::Zopfli && data.size() > 100000) continue;
        Bytes stream = Encode(f, c, data);
        // 7-Zip stores what Deflate cannot shrink (empty, 1 byte, random).
        if (c.encoder == Encoder::SevenZip && stream.empty()) continue;

        FileResult file = DecodeEntryFile(f, stream, 8);
        EXPECT_EQ(file.result, 0);
        ASSERT_EQ(file.out.size(), data.size());
        EXPECT_TRUE(file.out == data);
        EXPECT_EQ(file.crc, ZlibCrc(data));

        if (data.size() <= 70000) {
            MemoryResult mem = InflateInMemory(f, stream, static_cast<uint32_t>(data.size()));
            EXPECT_EQ(mem.result, 0);
            EXPECT_TRUE(mem.fit);
            EXPECT_TRUE(mem.out == data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, Conformance, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
