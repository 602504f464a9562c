// The Deflate decoder against streams that real encoders make, and against
// damaged streams: each decodes byte-exact or ends with its documented result,
// without overrunning anything and with bounded output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "base/buffers.h"
#include "extract/entry_io.h"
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

namespace {

// Builds streams bit by bit, first bit lowest, as Deflate sends them.
class BitWriter {
public:
    BitWriter& Put(uint32_t value, uint32_t bits) {
        for (uint32_t k = 0; k < bits; ++k) PutBit((value >> k) & 1);
        return *this;
    }
    // A Huffman code, sent first bit first (most significant bit of the code).
    BitWriter& Code(uint32_t code, uint32_t length) {
        for (uint32_t k = length; k-- > 0;) PutBit((code >> k) & 1);
        return *this;
    }
    BitWriter& Align() {
        while (used_ != 0) PutBit(0);
        return *this;
    }
    BitWriter& Byte(uint8_t b) { return Put(b, 8); }
    Bytes Done() { return Align().bytes_; }

private:
    void PutBit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | bit << used_);
        used_ = (used_ + 1) & 7;
    }
    Bytes bytes_;
    uint32_t used_ = 0;
};

// Canonical codes for a list of lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths) {
    uint32_t count[17] = {}, next[17] = {};
    for (uint16_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// Fixed code of a literal/length symbol.
void FixedSymbol(BitWriter& w, uint32_t symbol) {
    if (symbol < 144) w.Code(0x30 + symbol, 8);
    else if (symbol < 256) w.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.Code(symbol - 256, 7);
    else w.Code(0xC0 + symbol - 280, 8);
}

// A dynamic block header. The code-length code gives symbols 0..15 four bits
// each unless clLengths says otherwise; each entry of sequence is a
// code-length symbol with its extra bits.
struct ClItem {
    uint32_t symbol;
    uint32_t extra = 0;
};
const uint16_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void DynamicHeader(BitWriter& w, uint32_t hlit, uint32_t hdist, std::vector<uint16_t> clLengths,
                   const std::vector<ClItem>& sequence) {
    w.Put(hlit, 5).Put(hdist, 5).Put(19 - 4, 4);
    for (uint16_t sym : kOrder) w.Put(clLengths[sym], 3);
    std::vector<uint32_t> codes = CanonicalCodes(clLengths);
    for (const ClItem& it : sequence) {
        w.Code(codes[it.symbol], clLengths[it.symbol]);
        if (it.symbol == 16) w.Put(it.extra, 2);
        if (it.symbol == 17) w.Put(it.extra, 3);
        if (it.symbol == 18) w.Put(it.extra, 7);
    }
}

// A complete code-length code for all 19 symbols: 13 codes of 4 bits
// (13/16) and 6 of 5 bits (6/32).
std::vector<uint16_t> FullClLengths() {
    std::vector<uint16_t> l(19, 4);
    l[0] = l[1] = l[8] = l[16] = l[17] = l[18] = 5;
    return l;
}

// Lengths as a plain sequence of code-length symbols.
std::vector<ClItem> Plain(const std::vector<uint16_t>& lengths) {
    std::vector<ClItem> s;
    for (uint16_t l : lengths) s.push_back({l});
    return s;
}

// A final block of dynamic Huffman codes up to the end of its header: the
// code-length code of clLengths, then the sequence of code-length symbols.
BitWriter FinalDynamic(uint32_t hlit, uint32_t hdist, const std::vector<ClItem>& sequence,
                       std::vector<uint16_t> clLengths = FullClLengths()) {
    BitWriter w;
    w.Put(1, 1).Put(2, 2);
    DynamicHeader(w, hlit, hdist, std::move(clLengths), sequence);
    return w;
}

struct Malformed {
    const char* name;
    Bytes stream;
    int result;
    Bytes output;  // for accepted streams: the exact output
};

std::vector<Malformed> MalformedCases() {
    std::vector<Malformed> cases;
    auto add = [&](const char* name, BitWriter w, int result, Bytes out = {}) {
        cases.push_back({name, w.Done(), result, out});
    };
    {
        BitWriter w;
        w.Put(1, 1).Put(0, 2).Align().Put(5, 16).Put(0x0000, 16);
        add("stored_complement_mismatch", w, 1);
    }
    {
        BitWriter w;
        w.Put(1, 1).Put(0, 2).Align().Put(0, 16).Put(0xFFFF, 16);
        add("stored_empty_final", w, 0);
    }
    {
        BitWriter w;
        w.Put(1, 1).Put(3, 2);
        add("block_type_3", w, 2);
    }
    for (uint32_t hlit : {30u, 31u}) {
        BitWriter w;
        w.Put(1, 1).Put(2, 2).Put(hlit, 5).Put(0, 5).Put(0, 4);
        add(hlit == 30 ? "hlit_287" : "hlit_288", w, 1);
    }
    for (uint32_t hdist : {30u, 31u}) {
        BitWriter w;
        w.Put(1, 1).Put(2, 2).Put(0, 5).Put(hdist, 5).Put(0, 4);
        add(hdist == 30 ? "hdist_31" : "hdist_32", w, 1);
    }
    // Literal/length lengths: 'A' (65) and end of block, one bit each; one
    // distance code of one bit.
    std::vector<uint16_t> lit(257, 0);
    lit[65] = 1;
    lit[256] = 1;
    {
        std::vector<uint16_t> cl(19, 0);
        cl[1] = 2;  // a single code of two bits: incomplete
        BitWriter w = FinalDynamic(0, 0, {}, cl);
        add("code_length_code_incomplete", w, 1);
    }
    {
        std::vector<uint16_t> cl(19, 0);
        cl[0] = cl[1] = cl[2] = 1;
        BitWriter w = FinalDynamic(0, 0, {}, cl);
        add("code_length_code_oversubscribed", w, 2);
    }
    {
        std::vector<uint16_t> cl(19, 0);
        BitWriter w = FinalDynamic(0, 0, {}, cl);
        w.Put(0, 16);
        add("code_length_code_empty", w, 1);
    }
    {
        // 257 literal/length lengths and one distance length; the code
        // is 'A' = 1 bit, end = 2 bits: incomplete.
        std::vector<uint16_t> l = lit;
        l[256] = 2;
        l.push_back(1);
        BitWriter w = FinalDynamic(0, 0, Plain(l));
        add("literal_code_incomplete", w, 1);
    }
    {
        std::vector<uint16_t> l = lit;
        l[66] = 1;
        l.push_back(1);
        BitWriter w = FinalDynamic(0, 0, Plain(l));
        add("literal_code_oversubscribed", w, 2);
    }
    {
        std::vector<uint16_t> l = lit;
        l.push_back(2);
        l.push_back(2);
        l.push_back(2);  // three codes of two bits: incomplete distance code
        BitWriter w = FinalDynamic(0, 2, Plain(l));
        add("distance_code_incomplete", w, 1);
    }
    {
        // 'A', end: one distance length of 1 (single code, accepted), then
        // the data: A A end.
        std::vector<uint16_t> l = lit;
        l.push_back(1);
        BitWriter w = FinalDynamic(0, 0, Plain(l));
        w.Code(0, 1).Code(0, 1).Code(1, 1);
        add("distance_single_code_accepted", w, 0, Bytes{'A', 'A'});
    }
    {
        // 18 repeating 138 zeros from position 250 runs past 258 lengths.
        std::vector<ClItem> s = Plain(std::vector<uint16_t>(lit.begin(), lit.begin() + 250));
        s.push_back({18, 127});
        BitWriter w = FinalDynamic(0, 0, s);
        add("repeat_past_end", w, 1);
    }
    {
        // 16 first repeats length 0; a 17 that runs from the literal/length
        // lengths into the distance lengths is fine.
        std::vector<ClItem> s = {{16, 0}};  // lengths 0..2 = 0
        for (int k = 3; k < 65; ++k) s.push_back({0});
        s.push_back({1});                    // 65 'A'
        s.push_back({18, 138 - 11});         // 66..203
        s.push_back({18, 52 - 11});          // 204..255
        s.push_back({1});                    // 256 end
        s.push_back({17, 0});                // 257 (the last literal/length) and distances 0..1
        s.push_back({1});                    // distance 2
        BitWriter w = FinalDynamic(1, 2, s);  // nl 258, nd 3
        // 'A', then length 3 (symbol 257 has no code: use the one-bit literal
        // twice more), end.
        w.Code(0, 1).Code(0, 1).Code(1, 1);
        add("repeat_zero_first_and_across_border", w, 0, Bytes{'A', 'A'});
    }
    {
        // Literal/length code empty (every length 0).
        std::vector<ClItem> s = {{18, 127}, {18, 127 - 9}};  // 138 + 120 = 258
        BitWriter w = FinalDynamic(0, 0, s);
        w.Put(0, 16);
        add("literal_code_empty", w, 1);
    }
    {
        // No distance code at all, then a length symbol.
        // Literal/length: 'A' 1 bit, end 2 bits, 257 (length 3) 2 bits.
        std::vector<uint16_t> full = lit;
        full[256] = 2;
        full.push_back(2);  // symbol 257
        full.push_back(0);  // the one distance length: no code
        BitWriter w = FinalDynamic(1, 0, Plain(full));
        // Data: 'A', then symbol 257 (code 11, after end = 10).
        w.Code(0, 1).Code(3, 2).Put(0, 16);
        add("length_without_distance_code", w, 1);
    }
    {
        // The same block with only literals and the end: accepted.
        std::vector<uint16_t> full = lit;
        full.push_back(0);
        BitWriter w = FinalDynamic(0, 0, Plain(full));
        w.Code(0, 1).Code(1, 1);
        add("no_distance_code_literals_only", w, 0, Bytes{'A'});
    }
    for (uint32_t symbol : {286u, 287u}) {
        BitWriter w;
        w.Put(1, 1).Put(1, 2);
        FixedSymbol(w, 'x');
        FixedSymbol(w, symbol);
        w.Put(0, 16);
        add(symbol == 286 ? "fixed_literal_286" : "fixed_literal_287", w, 1);
    }
    for (uint32_t distance : {30u, 31u}) {
        BitWriter w;
        w.Put(1, 1).Put(1, 2);
        FixedSymbol(w, 'x');
        FixedSymbol(w, 257);
        w.Code(distance, 5);
        w.Put(0, 16);
        add(distance == 30 ? "fixed_distance_30" : "fixed_distance_31", w, 1);
    }
    {
        // 'z', then length 258 at distance 1: 259 bytes of 'z'; two fixed
        // blocks in a row.
        BitWriter w;
        w.Put(0, 1).Put(1, 2);
        FixedSymbol(w, 'z');
        FixedSymbol(w, 285);
        w.Code(0, 5);
        FixedSymbol(w, 256);
        w.Put(1, 1).Put(1, 2);
        FixedSymbol(w, '!');
        FixedSymbol(w, 256);
        Bytes out(259, 'z');
        out.push_back('!');
        add("length_258_distance_1_then_fixed_again", w, 0, out);
    }
    {
        // A match farther back than the stream's output so far is bad data.
        BitWriter w;
        w.Put(1, 1).Put(1, 2);
        FixedSymbol(w, 'q');
        FixedSymbol(w, 258);    // length 4
        w.Code(4, 5).Put(1, 1);  // distance 6
        FixedSymbol(w, 256);
        add("distance_before_start", w, 1);
    }
    {
        // One byte too far, in a later block of the stream.
        BitWriter w;
        w.Put(0, 1).Put(1, 2);
        FixedSymbol(w, 'a');
        FixedSymbol(w, 'b');
        FixedSymbol(w, 256);
        w.Put(1, 1).Put(1, 2);
        FixedSymbol(w, 257);    // length 3
        w.Code(2, 5);           // distance 3
        FixedSymbol(w, 256);
        add("distance_one_past_start", w, 1);
    }
    {
        // Reaching back exactly to the first byte is fine.
        BitWriter w;
        w.Put(1, 1).Put(1, 2);
        FixedSymbol(w, 'a');
        FixedSymbol(w, 'b');
        FixedSymbol(w, 257);    // length 3
        w.Code(1, 5);           // distance 2
        FixedSymbol(w, 256);
        add("distance_to_first_byte", w, 0, Bytes{'a', 'b', 'a', 'b', 'a'});
    }
    return cases;
}

TEST(InflateErrors, EachDamageGetsItsResult) {
    for (const Malformed& c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        DecoderFixture f;
        // Memory mode first, with a fresh (zero) window.
        MemoryResult mem = InflateInMemory(f, c.stream, 4096);
        EXPECT_EQ(mem.result, c.result);
        FileResult file = DecodeEntryFile(f, c.stream, 8);
        EXPECT_EQ(file.result, c.result);
        if (c.result == 0) {
            EXPECT_TRUE(mem.out == c.output);
            EXPECT_TRUE(file.out == c.output);
        } else {
            // An abandoned stream flushes nothing of its last window.
            EXPECT_TRUE(file.out.empty());
        }
    }
}

TEST(InflateErrors, EarlierStreamsAreNoHistory) {
    // The window is reused from stream to stream: what an earlier stream
    // left there is not part of the next one, so a match reaching before the
    // next stream's start is bad data and copies nothing.
    DecoderFixture f;
    Bytes first = TextData(40000);
    ASSERT_EQ(InflateInMemory(f, ZlibDeflate(first, 6, Z_DEFAULT_STRATEGY), 40000).out, first);
    BitWriter w;
    w.Put(1, 1).Put(1, 2);
    FixedSymbol(w, 258);     // length 4
    w.Code(4, 5).Put(0, 1);  // distance 5
    FixedSymbol(w, 256);
    FileResult r = DecodeEntryFile(f, w.Done(), 8);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.out.empty());
    // The same after a stream long enough to move its history to the front.
    Bytes big = TextData(400000, 8);
    ASSERT_EQ(InflateInMemory(f, ZlibDeflate(big, 6, Z_DEFAULT_STRATEGY), 400000).out, big);
    MemoryResult m = InflateInMemory(f, w.Done(), 100);
    EXPECT_EQ(m.result, 1);
    EXPECT_TRUE(m.out.empty());
}

// Cut short at every byte, a valid stream ends with an error result, and
// what it wrote is a prefix of the real output: nothing decoded from bits
// that were never there reaches the output.
TEST(InflateErrors, TruncatedStreamsStopWithBoundedOutput) {
    DecoderFixture f;
    struct Sample {
        const char* name;
        Bytes data;
        Bytes stream;
    };
    Bytes text = TextData(3000, 9);
    Bytes bin = BinaryData(2000, 2);
    Bytes big = TextData(70000, 4);
    std::vector<Sample> samples = {
        {"zlib6_text", text, ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY)},
        {"zlib_fixed", bin, ZlibDeflate(bin, 6, Z_FIXED)},
        {"stored", Bytes(text.begin(), text.begin() + 300), ZlibDeflate(Bytes(text.begin(), text.begin() + 300), 0, 0)},
        {"libdeflate12", bin, LibdeflateDeflate(bin, 12)},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        // The archive holds the whole stream and more behind it; the entry's
        // compressed size is what cuts it.
        Bytes archive = s.stream;
        archive.insert(archive.end(), 64, 0x5A);
        for (uint32_t cut = 0; cut < s.stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            FileResult r = DecodeEntryFile(f, archive, 8, cut);
            EXPECT_NE(r.result, 0);
            ASSERT_LE(r.out.size(), s.data.size());
            ASSERT_TRUE(std::equal(r.out.begin(), r.out.end(), s.data.begin()));
            Bytes part(s.stream.begin(), s.stream.begin() + cut);
            MemoryResult m = InflateInMemory(f, part, static_cast<uint32_t>(s.data.size()));
            EXPECT_NE(m.result, 0);
            ASSERT_TRUE(std::equal(m.out.begin(), m.out.end(), s.data.begin()));
        }
    }
    // A big stream cut in its middle: bounded by what was decoded so far.
    Bytes stream = ZlibDeflate(big, 9, Z_DEFAULT_STRATEGY);
    FileResult r = DecodeEntryFile(f, stream, 8, static_cast<uint32_t>(stream.size() / 2));
    EXPECT_EQ(r.result, 1);
    EXPECT_LE(r.out.size(), big.size());
}

TEST(InflateMemory, OutputBoundedByDestination) {
    DecoderFixture f;
    Bytes data = TextData(50000, 5);
    Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    for (uint32_t capacity : {0u, 1u, 32767u, 32768u, 49999u}) {
        SCOPED_TRACE(capacity);
        MemoryResult m = InflateInMemory(f, stream, capacity);
        EXPECT_FALSE(m.fit);
        EXPECT_EQ(m.out, Bytes(data.begin(), data.begin() + capacity));
    }
    EXPECT_TRUE(InflateInMemory(f, stream, 50000).fit);
    EXPECT_TRUE(InflateInMemory(f, stream, 50001).fit);
}

}  // namespace

namespace {

// Damaged streams never make the decoder read or write outside its input,
// window and destination (the ASan build checks), never hang, and whatever
// they produce stays within the destination.
TEST(InflateErrors, RandomDamageStaysInBounds) {
    DecoderFixture f;
    Bytes data = TextData(120000, 11);
    Bytes bin = BinaryData(80000, 12);
    data.insert(data.end(), bin.begin(), bin.end());
    const Bytes streams[] = {ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY), ZlibDeflate(data, 1, Z_FIXED),
                             LibdeflateDeflate(data, 12)};
    uint32_t seed = 99;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (const Bytes& stream : streams) {
        for (int round = 0; round < 150; ++round) {
            Bytes damaged = stream;
            int flips = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < flips; ++k) damaged[next() % damaged.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
            if (next() % 4 == 0) damaged.resize(next() % damaged.size());
            MemoryResult m = InflateInMemory(f, damaged, static_cast<uint32_t>(data.size()));
            ASSERT_LE(m.out.size(), data.size());
        }
    }
}

}  // namespace

namespace {

// The decoder knows nothing of the program around it: its files include
// the standard library and each other only.
TEST(DecoderLeaf, IncludesNothingOutsideItsFolder) {
    std::string folder = std::string(KORVEL_SOURCE_DIR) + "/src/decode";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::string line;
        ++files;
        while (std::getline(in, line)) {
            if (line.rfind("#include \"", 0) != 0) continue;
            EXPECT_EQ(line.rfind("#include \"decode/", 0), 0u) << entry.path().filename() << ": " << line;
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
