#include "pack/deflate64.h"

#include <array>
#include <memory>
#include <vector>

namespace sfxmake {

namespace {

constexpr size_t kWindowSize = 1u << 16;
constexpr int kMaxCodeBits = 15;
constexpr size_t kInputPiece = 1u << 16;

// Base lengths of codes 257..285 and their extra bits. Code 285 is where
// Deflate64 differs: base 3 with 16 extra bits (Deflate: 258, none).
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Base distances of codes 0..31 and their extra bits; 30 and 31 reach into
// the second half of the 64 KiB window.
constexpr uint32_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block lists the code lengths of its
// code-length alphabet.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Thrown inside the decoder, turned into the returned message at its top.
struct Damage {
    const char* why;
};

// A canonical Huffman code: per code length, how many codes it has, the
// numeric value of its first code and that code's place in the symbol list;
// the symbols sorted by code. Decoding reads one bit at a time, most
// significant first, until the value read falls inside a length's codes.
struct Huffman {
    std::array<uint16_t, kMaxCodeBits + 1> count{};
    std::array<uint32_t, kMaxCodeBits + 1> firstCode{};
    std::array<uint16_t, kMaxCodeBits + 1> firstIndex{};
    std::vector<uint16_t> symbol;

    // Builds the code from each symbol's length (0: unused). An
    // over-subscribed set of lengths is damage; an incomplete one is allowed
    // (a single distance code is common), its unused codes fail on use.
    void Build(const uint8_t* lengths, size_t n) {
        count.fill(0);
        for (size_t i = 0; i < n; ++i) ++count[lengths[i]];
        count[0] = 0;
        int left = 1;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            left = left * 2 - count[size_t(len)];
            if (left < 0) throw Damage{"over-subscribed Huffman code"};
        }
        uint32_t code = 0;
        uint16_t index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            firstCode[size_t(len)] = code;
            firstIndex[size_t(len)] = index;
            code = (code + count[size_t(len)]) << 1;
            index = uint16_t(index + count[size_t(len)]);
        }
        std::array<uint16_t, kMaxCodeBits + 1> next = firstIndex;
        symbol.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            if (lengths[i]) symbol[next[lengths[i]]++] = uint16_t(i);
    }
};

class Decoder {
public:
    Decoder(const ByteSupply& in, const ByteTaker& out) : in_(in), out_(out), window_(kWindowSize) {}

    void Run() {
        bool last = false;
        while (!last) {
            last = Bits(1) != 0;
            switch (Bits(2)) {
                case 0: Stored(); break;
                case 1: FixedBlock(); break;
                case 2: DynamicBlock(); break;
                default: throw Damage{"invalid block type"};
            }
        }
        Flush();
    }

private:
    // Input, one bit at a time from the least significant end of each byte.
    uint8_t Byte() {
        if (inPos_ == inHave_) {
            inHave_ = in_(inBuf_.data(), inBuf_.size());
            inPos_ = 0;
            if (inHave_ == 0) throw Damage{"it ends before its stream does"};
        }
        return inBuf_[inPos_++];
    }
    uint32_t Bits(int n) {
        while (bitCount_ < n) {
            bitBuf_ |= uint64_t(Byte()) << bitCount_;
            bitCount_ += 8;
        }
        uint32_t v = uint32_t(bitBuf_ & ((uint64_t(1) << n) - 1));
        bitBuf_ >>= n;
        bitCount_ -= n;
        return v;
    }

    uint16_t Decode(const Huffman& h) {
        uint32_t value = 0;
        for (size_t len = 1; len <= kMaxCodeBits; ++len) {
            value = value << 1 | Bits(1);
            if (value - h.firstCode[len] < h.count[len]) return h.symbol[h.firstIndex[len] + (value - h.firstCode[len])];
        }
        throw Damage{"invalid Huffman code"};
    }

    // Output through the window: written out whenever it fills.
    void Put(uint8_t b) {
        window_[pos_++] = b;
        ++total_;
        if (pos_ == kWindowSize) Flush();
    }
    void Flush() {
        if (pos_ > flushed_) out_(window_.data() + flushed_, pos_ - flushed_);
        flushed_ = pos_;
        if (pos_ == kWindowSize) pos_ = flushed_ = 0;
    }
    void Copy(uint32_t distance, uint32_t length) {
        if (distance > total_ || distance > kWindowSize) throw Damage{"a distance reaches before the start of the data"};
        size_t from = (pos_ + kWindowSize - distance) % kWindowSize;
        while (length--) {
            Put(window_[from]);
            from = (from + 1) % kWindowSize;
        }
    }

    void Stored() {
        bitBuf_ = 0;  // to the byte boundary: the rest of the current byte
        bitCount_ = 0;
        uint32_t len = Byte();
        len |= uint32_t(Byte()) << 8;
        uint32_t nlen = Byte();
        nlen |= uint32_t(Byte()) << 8;
        if ((len ^ 0xFFFF) != nlen) throw Damage{"a stored block's length does not match its complement"};
        while (len--) Put(Byte());
    }

    void FixedBlock() {
        static const auto codes = [] {
            std::pair<Huffman, Huffman> c;
            uint8_t lengths[288];
            for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            c.first.Build(lengths, 288);
            uint8_t distances[32];
            for (auto& d : distances) d = 5;
            c.second.Build(distances, 32);
            return c;
        }();
        Codes(codes.first, codes.second);
    }

    void DynamicBlock() {
        uint32_t nlen = Bits(5) + 257, ndist = Bits(5) + 1, ncode = Bits(4) + 4;
        if (nlen > 286) throw Damage{"too many length codes"};
        uint8_t lengths[286 + 32] = {};
        for (uint32_t i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = uint8_t(Bits(3));
        Huffman lencode;
        lencode.Build(lengths, 19);
        for (uint32_t i = 0; i < nlen + ndist;) {
            uint16_t sym = Decode(lencode);
            if (sym < 16) {
                lengths[i++] = uint8_t(sym);
                continue;
            }
            uint8_t repeat = 0;
            uint32_t times;
            if (sym == 16) {
                if (i == 0) throw Damage{"a repeated code length with none before it"};
                repeat = lengths[i - 1];
                times = 3 + Bits(2);
            } else if (sym == 17) {
                times = 3 + Bits(3);
            } else {
                times = 11 + Bits(7);
            }
            if (i + times > nlen + ndist) throw Damage{"code lengths run past their count"};
            while (times--) lengths[i++] = repeat;
        }
        if (lengths[256] == 0) throw Damage{"no end-of-block code"};
        Huffman lit, dist;
        lit.Build(lengths, nlen);
        dist.Build(lengths + nlen, ndist);
        Codes(lit, dist);
    }

    void Codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            uint16_t sym = Decode(lit);
            if (sym < 256) {
                Put(uint8_t(sym));
            } else if (sym == 256) {
                return;
            } else {
                sym = uint16_t(sym - 257);
                if (sym >= 29) throw Damage{"invalid length code"};
                uint32_t length = kLengthBase[sym] + Bits(kLengthExtra[sym]);
                uint16_t d = Decode(dist);
                if (d >= 32) throw Damage{"invalid distance code"};
                Copy(kDistanceBase[d] + Bits(kDistanceExtra[d]), length);
            }
        }
    }

    const ByteSupply& in_;
    const ByteTaker& out_;
    std::array<uint8_t, kInputPiece> inBuf_{};
    size_t inPos_ = 0, inHave_ = 0;
    uint64_t bitBuf_ = 0;
    int bitCount_ = 0;
    std::vector<uint8_t> window_;
    size_t pos_ = 0, flushed_ = 0;
    uint64_t total_ = 0;
};

}  // namespace

std::string InflateDeflate64(const ByteSupply& in, const ByteTaker& out) {
    try {
        auto d = std::make_unique<Decoder>(in, out);
        d->Run();
    } catch (const Damage& e) {
        return e.why;
    }
    return {};
}

}  // namespace sfxmake
