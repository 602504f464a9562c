// The Deflate decoder (RFC 1951): stored, fixed and dynamic blocks, decoded
// into the 32 KiB window, which goes to the output sink whenever it is full
// and once more at the end of the stream.
//
// Bits are taken lowest first. Inside a block the bit buffer, the input
// position and the window position live in locals (BitReader); they go back
// to RunState when the block ends. While at least eight bytes are buffered
// the reader loads them in one step, so a whole length/distance pair (at most
// 48 bits) is decoded without further refills; near the end of a refill it
// falls back to NextInputByte a byte at a time, so that every read of the
// archive is the same as byte-wise decoding would make.
//
// Input that ends inside a stream: the reader then supplies zero bits and
// counts them. A final table lookup may look ahead a few bits past the last
// byte, which is harmless; a symbol that actually consumes bits the input
// never held ends the stream with result 1 before anything of it is output.
#include "decode/inflate.h"

#include <cstring>

#include "decode/byte_io.h"
#include "decode/huffman.h"
#include "startup/run_state.h"

namespace {

constexpr uint16_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint16_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint16_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr uint32_t kLitLenRootBits = 9;
constexpr uint32_t kDistanceRootBits = 6;
constexpr uint32_t kCodeLengthRootBits = 7;
constexpr uint32_t kFixedLitLenRootBits = 7;
constexpr uint32_t kFixedDistanceRootBits = 5;
constexpr uint32_t kMaxLengths = 286 + 30;

inline uint64_t Mask(uint32_t n) { return (uint64_t(1) << n) - 1; }

// Frees a block's tables on every way out of it, an abort raised by the
// output sink included.
struct TableHolder {
    HuffEntry* table = nullptr;
    ~TableHolder() { FreeHuffmanTable(table); }
    TableHolder() = default;
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;
};

class BitReader {
public:
    explicit BitReader(RunState& rs)
        : rs_(rs), buf_(rs.bitBuf), count_(rs.bitCount), padding_(rs.inExhausted), in_(rs.inPtr),
          left_(rs.inLeft) {}

    // Makes at least n bits available (n <= 32).
    void Need(uint32_t n) {
        while (count_ < n) Pull();
    }
    // While eight bytes are buffered, tops the buffer up to at least 56 bits.
    void Refill() {
        if (left_ < 8) return;
        uint64_t v;
        memcpy(&v, in_, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        buf_ |= v << count_;
        uint32_t advance = (63 - count_) >> 3;
        in_ += advance;
        left_ -= advance;
        count_ |= 56;
    }
    uint32_t Peek(uint32_t n) const { return static_cast<uint32_t>(buf_ & Mask(n)); }
    void Drop(uint32_t n) {
        buf_ >>= n;
        count_ -= n;
    }
    // True once bits were consumed that the input never held.
    bool Overrun() const { return count_ < padding_; }
    uint32_t Count() const { return count_; }

    // Stores the state back into RunState. Whole bytes loaded ahead are handed
    // back to the input, so that at most a few bits stay in bitBuf.
    void Save() {
        if (padding_ == 0 && count_ >= 8) {
            uint32_t back = count_ >> 3;
            uintptr_t p = reinterpret_cast<uintptr_t>(in_);
            if (!rs_.memoryMode) {
                uintptr_t start = reinterpret_cast<uintptr_t>(rs_.inBuf);
                uintptr_t held = (p >= start && p <= start + kIoBufSize) ? p - start : 0;
                if (back > held) back = static_cast<uint32_t>(held);
            }
            in_ -= back;
            left_ += back;
            count_ -= back * 8;
        }
        buf_ &= Mask(count_);
        rs_.bitBuf = static_cast<uint32_t>(buf_);
        rs_.bitCount = static_cast<uint16_t>(count_);
        rs_.inExhausted = padding_;
        rs_.inPtr = in_;
        rs_.inLeft = left_;
    }

    // Stored data: copies whole bytes straight from the input into dst.
    // Returns the count copied (0 when a refill is due).
    uint32_t TakeBuffered(uint8_t* dst, uint32_t n) {
        if (n > left_) n = left_;
        memcpy(dst, in_, n);
        in_ += n;
        left_ -= n;
        return n;
    }

private:
    void Pull() {
        uint32_t byte = 0;
        if (left_ > 0) {
            --left_;
            byte = *in_++;
        } else if (padding_ == 0) {
            rs_.inPtr = in_;
            rs_.inLeft = 0;
            if (NextInputByte(rs_, rs_.inByte)) byte = rs_.inByte;
            else padding_ = 8;
            in_ = rs_.inPtr;
            left_ = rs_.inLeft;
        } else {
            padding_ += 8;
        }
        buf_ |= uint64_t(byte) << count_;
        count_ += 8;
    }

    RunState& rs_;
    uint64_t buf_;
    uint32_t count_;
    uint32_t padding_;  // zero bits supplied after the input ended
    const uint8_t* in_;
    uint32_t left_;
};

// Puts one byte into the window, handing a full window to the output.
inline void PutByte(RunState& rs, uint8_t* window, uint32_t& pos, uint8_t value) {
    window[pos++] = value;
    if (pos == kWindowSize) {
        FlushWindow(rs, static_cast<uint16_t>(kWindowSize));
        pos = 0;
        rs.windowFull = 1;
    }
}

// Copies length bytes from distance bytes back, as a byte-by-byte copy would:
// a distance shorter than the length repeats the recent bytes. The copy is
// split where the source or the destination reaches the end of the window.
void CopyMatch(RunState& rs, uint8_t* window, uint32_t& pos, uint32_t distance, uint32_t length) {
    uint32_t from = (pos - distance) & (kWindowSize - 1);
    while (length > 0) {
        uint32_t far = from > pos ? from : pos;
        uint32_t chunk = kWindowSize - far;
        if (chunk > length) chunk = length;
        length -= chunk;
        uint8_t* dst = window + pos;
        const uint8_t* src = window + from;
        if (from > pos) {
            memmove(dst, src, chunk);
        } else if (from < pos) {
            uint32_t gap = pos - from;
            if (gap >= chunk) {
                memcpy(dst, src, chunk);
            } else if (gap == 1) {
                memset(dst, *src, chunk);
            } else {
                // The bytes from src to dst form one period of the pattern; each
                // copy continues it and doubles what can be copied next.
                uint32_t done = 0;
                while (done < chunk) {
                    uint32_t n = gap + done;
                    if (n > chunk - done) n = chunk - done;
                    memcpy(dst + done, src, n);
                    done += n;
                }
            }
        }
        // from == pos (distance 32768): every byte is copied onto itself.
        pos += chunk;
        from += chunk;
        if (from == kWindowSize) from = 0;
        if (pos == kWindowSize) {
            FlushWindow(rs, static_cast<uint16_t>(kWindowSize));
            pos = 0;
            rs.windowFull = 1;
        }
    }
}

// Follows the sub-table links from a root slot; null for an invalid code.
inline const HuffEntry* Decode(BitReader& bits, const HuffEntry* table, uint32_t rootBits) {
    bits.Need(rootBits);
    const HuffEntry* e = table + bits.Peek(rootBits);
    while (e->op > kOpLiteral) {
        if (e->op == kOpInvalid) return nullptr;
        bits.Drop(e->bits);
        uint32_t more = e->op - 16u;
        bits.Need(more);
        e = e->next + bits.Peek(more);
    }
    bits.Drop(e->bits);
    return e;
}

}  // namespace

int InflateStream(RunState& rs) {
    rs.windowPos = 0;
    rs.bitCount = 0;
    rs.bitBuf = 0;
    rs.inExhausted = 0;
    rs.windowFull = 0;
    int last = 0;
    do {
        int r = InflateBlock(rs, &last);
        if (r != 0) return r;
    } while (!last);
    FlushWindow(rs, rs.windowPos);
    return 0;
}

int InflateBlock(RunState& rs, int* lastBlock) {
    BitReader bits(rs);
    bits.Need(3);
    *lastBlock = static_cast<int>(bits.Peek(1));
    uint32_t type = (bits.Peek(3) >> 1);
    bits.Drop(3);
    if (bits.Overrun()) return 1;
    bits.Save();
    switch (type) {
        case 0: return InflateStored(rs);
        case 1: return InflateFixed(rs);
        case 2: return InflateDynamic(rs);
        default: return 2;
    }
}

int InflateStored(RunState& rs) {
    BitReader bits(rs);
    bits.Drop(bits.Count() & 7);
    bits.Need(16);
    uint32_t length = bits.Peek(16);
    bits.Drop(16);
    bits.Need(16);
    uint32_t complement = bits.Peek(16);
    bits.Drop(16);
    if (bits.Overrun()) return 1;
    if (length != (~complement & 0xFFFF)) return 1;

    uint8_t* window = rs.window;
    uint32_t pos = rs.windowPos;
    while (length > 0) {
        // Bytes already in the bit buffer first, then straight from the input.
        uint32_t n = 0;
        if (bits.Count() == 0) {
            uint32_t room = kWindowSize - pos;
            n = bits.TakeBuffered(window + pos, length < room ? length : room);
        }
        if (n > 0) {
            pos += n;
            length -= n;
            if (pos == kWindowSize) {
                FlushWindow(rs, static_cast<uint16_t>(kWindowSize));
                pos = 0;
                rs.windowFull = 1;
            }
            continue;
        }
        bits.Need(8);
        uint8_t b = static_cast<uint8_t>(bits.Peek(8));
        bits.Drop(8);
        if (bits.Overrun()) return 1;
        PutByte(rs, window, pos, b);
        --length;
    }
    rs.windowPos = static_cast<uint16_t>(pos);
    bits.Save();
    return 0;
}

int InflateFixed(RunState& rs) {
    uint16_t lengths[288];
    for (uint32_t s = 0; s < 144; ++s) lengths[s] = 8;
    for (uint32_t s = 144; s < 256; ++s) lengths[s] = 9;
    for (uint32_t s = 256; s < 280; ++s) lengths[s] = 7;
    for (uint32_t s = 280; s < 288; ++s) lengths[s] = 8;
    TableHolder lit;
    TableHolder dist;
    uint32_t litBits = kFixedLitLenRootBits;
    int r = BuildHuffmanTable(rs, lengths, 288, 257, kLengthBase, kLengthExtra, &lit.table, &litBits);
    if (r != 0) return r;
    for (uint32_t s = 0; s < 30; ++s) lengths[s] = 5;
    uint32_t distBits = kFixedDistanceRootBits;
    r = BuildHuffmanTable(rs, lengths, 30, 0, kDistanceBase, kDistanceExtra, &dist.table, &distBits);
    if (r > 1) return r;
    return InflateCodes(rs, lit.table, dist.table, litBits, distBits) != 0 ? 1 : 0;
}

int InflateDynamic(RunState& rs) {
    uint32_t nl, nd, nb;
    uint16_t lengths[kMaxLengths];
    {
        BitReader bits(rs);
        bits.Need(5);
        nl = 257 + bits.Peek(5);
        bits.Drop(5);
        bits.Need(5);
        nd = 1 + bits.Peek(5);
        bits.Drop(5);
        bits.Need(4);
        nb = 4 + bits.Peek(4);
        bits.Drop(4);
        if (nl > 286 || nd > 30) return 1;

        uint16_t clLengths[19] = {};
        for (uint32_t k = 0; k < nb; ++k) {
            bits.Need(3);
            clLengths[kCodeLengthOrder[k]] = static_cast<uint16_t>(bits.Peek(3));
            bits.Drop(3);
        }
        if (bits.Overrun()) return 1;

        TableHolder cl;
        uint32_t clBits = kCodeLengthRootBits;
        int r = BuildHuffmanTable(rs, clLengths, 19, 19, nullptr, nullptr, &cl.table, &clBits);
        if (r != 0) return r;
        // An empty code-length code cannot describe any length.
        if (!cl.table) return 1;

        uint32_t total = nl + nd;
        uint32_t n = 0;
        uint16_t previous = 0;
        while (n < total) {
            const HuffEntry* e = Decode(bits, cl.table, clBits);
            if (!e || bits.Overrun()) return 1;
            uint32_t symbol = e->value;
            if (symbol < 16) {
                lengths[n++] = static_cast<uint16_t>(symbol);
                previous = static_cast<uint16_t>(symbol);
                continue;
            }
            uint32_t repeat;
            uint16_t value = 0;
            if (symbol == 16) {
                bits.Need(2);
                repeat = 3 + bits.Peek(2);
                bits.Drop(2);
                value = previous;
            } else if (symbol == 17) {
                bits.Need(3);
                repeat = 3 + bits.Peek(3);
                bits.Drop(3);
                previous = 0;
            } else {
                bits.Need(7);
                repeat = 11 + bits.Peek(7);
                bits.Drop(7);
                previous = 0;
            }
            if (bits.Overrun() || n + repeat > total) return 1;
            while (repeat--) lengths[n++] = value;
        }
        bits.Save();
    }

    TableHolder lit;
    TableHolder dist;
    uint32_t litBits = kLitLenRootBits;
    int r = BuildHuffmanTable(rs, lengths, nl, 257, kLengthBase, kLengthExtra, &lit.table, &litBits);
    if (r != 0) return r;
    uint32_t distBits = kDistanceRootBits;
    r = BuildHuffmanTable(rs, lengths + nl, nd, 0, kDistanceBase, kDistanceExtra, &dist.table, &distBits);
    if (r != 0) return r;
    return InflateCodes(rs, lit.table, dist.table, litBits, distBits) != 0 ? 1 : 0;
}

int InflateCodes(RunState& rs, const HuffEntry* literals, const HuffEntry* distances, uint32_t literalBits,
                 uint32_t distanceBits) {
    // A code without any symbol has no table: nothing can be decoded with it.
    if (!literals) return 1;
    BitReader bits(rs);
    uint8_t* window = rs.window;
    uint32_t pos = rs.windowPos;
    for (;;) {
        bits.Refill();
        const HuffEntry* e = Decode(bits, literals, literalBits);
        if (!e) return 1;
        if (e->op == kOpLiteral) {
            if (bits.Overrun()) return 1;
            PutByte(rs, window, pos, static_cast<uint8_t>(e->value));
            continue;
        }
        if (e->op == kOpEndOfBlock) {
            if (bits.Overrun()) return 1;
            rs.windowPos = static_cast<uint16_t>(pos);
            bits.Save();
            return 0;
        }
        uint32_t extra = e->op;
        bits.Need(extra);
        uint32_t length = e->value + bits.Peek(extra);
        bits.Drop(extra);
        if (!distances) return 1;
        e = Decode(bits, distances, distanceBits);
        if (!e) return 1;
        extra = e->op;
        bits.Need(extra);
        uint32_t distance = e->value + bits.Peek(extra);
        bits.Drop(extra);
        if (bits.Overrun()) return 1;
        // The window holds the bytes of earlier entries too: a match may
        // reach back only as far as this stream has produced.
        if (!rs.windowFull && distance > pos) return 1;
        CopyMatch(rs, window, pos, distance, length);
    }
}
