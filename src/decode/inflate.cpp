// The Deflate decoder.
//
// Bits are taken lowest first from a buffer of the machine's word (64 bits
// on x86-64, 32 on the extractor's i686, where a 64-bit buffer would cost a
// pair of registers and a double shift at every step). Output goes into a
// window that holds 32 KiB of history and a span of new output; when the
// span is full it goes to the sink in one piece and the last 32 KiB move to
// the front. A stream starts with an empty history: a match that reaches
// back before the first byte of the stream is bad data.
//
// Two paths decode the symbols of a block. The fast path runs while two
// words of input remain in the current piece (ten bytes on a 32-bit one)
// and its output starts inside the span (its last match may run past the
// span's end, into the spare bytes behind it, which move to the front with
// the history when the span goes to the sink): it loads a whole word at once
// without a branch (at least 56 bits, or 24 on a 32-bit machine, are in the
// buffer after it), which covers a length/distance pair or up to three
// literals (a 32-bit machine loads again before the distance, and takes two
// literals at a time). A table entry carries a length's or distance's base
// with its code and extra bits counted together, so one shift drops both.
// Matches are copied 16 bytes at a time (32 without a loop) into the
// window's spare bytes. The careful path takes the input a byte at a time,
// asks the source for more, and splits copies at the end of the span; it
// handles the ends of pieces and of the input. Either way the sink gets
// whole spans, and the rest at the end. The careful path never needs more
// than 16 bits at once, so its buffer fits any word.
//
// After the input has ended the careful path supplies zero bits and counts
// them; a symbol that consumes any of them is bad data and none of it is
// output.
#include "decode/inflate.h"

#include <cstddef>
#include <cstring>

#include "decode/huffman.h"
#include "decode/load.h"

namespace {

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr uint32_t kLongestMatch = 258;
// The most a round of the fast path writes: a match, after up to two
// literals decoded in the same round. (It starts inside the span, so the
// spare bytes behind the span hold what runs past it, with the bytes a copy
// writes beyond a match's end.)
constexpr uint32_t kFastRoom = kLongestMatch + 2;
static_assert(kInflateSpare >= kFastRoom + 32, "the spare bytes hold a round that starts at the span's end");

// For a distance below 8: the least multiple of it that is a word or more.
constexpr uint8_t kWordPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The bit buffer: one machine word. The tests also build the decoder with
// the extractor's 32-bit buffer on a 64-bit host (KORVEL_INFLATE_WORD_BITS),
// so that both forms run against the same cases.
#if defined(KORVEL_INFLATE_WORD_BITS) && KORVEL_INFLATE_WORD_BITS == 32
using BitWord = uint32_t;
#else
using BitWord = uintptr_t;
#endif
constexpr uint32_t kWordBits = 8 * sizeof(BitWord);
// The host's x86-64 build carries a second fast loop for BMI2 (Decoder::Fast).
#if defined(__x86_64__) && defined(__GNUC__)
#define KORVEL_INFLATE_BMI2 1
#else
#define KORVEL_INFLATE_BMI2 0
#endif
static_assert(kWordBits == 32 || kWordBits == 64, "a 32- or 64-bit machine");
// Bits in the buffer after a fast refill, at least.
constexpr uint32_t kRefilledBits = kWordBits - 8;
// Input the fast path needs in the piece for one round: two loads of a word
// on a 64-bit machine, the second up to seven bytes further on; on a 32-bit
// one up to three loads of a word, each up to three bytes further on.
constexpr uint32_t kFastInput = kWordBits == 64 ? 16 : 10;

inline BitWord LoadWord(const uint8_t* p) {
    if constexpr (kWordBits == 64) return static_cast<BitWord>(LoadLe64(p));
    return static_cast<BitWord>(LoadLe32(p));
}

// 16 bytes from s to d, which do not overlap: one SSE move with the 64-bit
// buffer (x86-64); with the 32-bit one (the extractor's own build, and the
// fuzz build that stands in for it) four words, unrolled: a 16-byte memcpy
// built for size there is a string move, slow to start, and the loop GCC
// keeps at -Os spends three instructions of counting on each word it moves.
__attribute__((always_inline)) inline void Copy16(uint8_t* d, const uint8_t* s) {
    if constexpr (kWordBits == 64) {
        memcpy(d, s, 16);
    } else {
#pragma GCC unroll 4
        for (uint32_t k = 0; k < 16; k += 4) {
            uint32_t w;
            memcpy(&w, s + k, 4);
            memcpy(d + k, &w, 4);
        }
    }
}

inline uint32_t Low(BitWord bits, uint32_t n) { return static_cast<uint32_t>(bits) & ((1u << n) - 1); }

void PrepareSymbols(Inflater& z) {
    for (uint32_t s = 0; s < 256; ++s) z.litLenSymbols[s] = kEntryLiteral | (s << 16);
    z.litLenSymbols[256] = kEntryEnd;
    uint32_t base = 3;
    for (uint32_t i = 0; i < 28; ++i) {
        uint32_t extra = i < 8 ? 0 : (i >> 2) - 1;
        z.litLenSymbols[257 + i] = (base << 16) | extra;
        base += 1u << extra;
    }
    z.litLenSymbols[285] = 258u << 16;
    z.litLenSymbols[286] = z.litLenSymbols[287] = kEntryBad;
    base = 1;
    for (uint32_t i = 0; i < 30; ++i) {
        uint32_t extra = i < 4 ? 0 : (i >> 1) - 1;
        z.distanceSymbols[i] = (base << 16) | extra;
        base += 1u << extra;
    }
    z.distanceSymbols[30] = z.distanceSymbols[31] = kEntryBad;
    for (uint32_t s = 0; s < 19; ++s) z.codeLengthSymbols[s] = s << 16;

    uint8_t* l = z.lengths;
    for (uint32_t s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildDecodeTable(z.fixedLitLen, 1u << kLitLenRootBits, kLitLenRootBits, l, 288, z.litLenSymbols);
    for (uint32_t s = 0; s < 32; ++s) l[s] = 5;
    BuildDecodeTable(z.fixedDistance, 1u << kDistanceRootBits, kDistanceRootBits, l, 32, z.distanceSymbols);
    z.fixedReady = 1;
}

// A usable code: complete, or the one code of a single bit.
inline bool Usable(CodeShape shape) { return shape == CodeShape::Complete || shape == CodeShape::SingleShort; }

class Decoder {
public:
    Decoder(Inflater& z, ByteSource in, ByteSink out) : z_(z), win_(z.window), src_(in), sink_(out) {}

    InflateStatus Run() {
        z_.unused = 0;
        if (!z_.fixedReady) PrepareSymbols(z_);
        for (;;) {
            Need(3);
            uint32_t header = Low(buf_, 3);
            Drop(3);
            if (Overrun()) return InflateStatus::BadData;
            InflateStatus s;
            switch (header >> 1) {
                case 0: s = Stored(); break;
                case 1: s = Codes(z_.fixedLitLen); break;
                case 2: s = Dynamic(); break;
                default: return InflateStatus::BadCode;
            }
            if (s != InflateStatus::Done) return s;
            if (header & 1) break;
        }
        if (pos_ > limit_ && !Turn()) return InflateStatus::Stopped;
        if (pos_ > flushed_ && !sink_.write(sink_.ctx, win_ + flushed_, pos_ - flushed_)) return InflateStatus::Stopped;
        z_.unused = static_cast<uint32_t>(end_ - in_) + (count_ > padding_ ? (count_ - padding_) >> 3 : 0);
        return InflateStatus::Done;
    }

private:
    // ---- bits, the careful way ----
    void Pull() {
        if (in_ == end_) {
            const uint8_t* p = nullptr;
            uint32_t n = padding_ ? 0 : src_.fill(src_.ctx, &p);
            if (n == 0) {
                padding_ += 8;
                count_ += 8;
                return;
            }
            in_ = p;
            end_ = p + n;
        }
        buf_ |= BitWord(*in_++) << count_;
        count_ += 8;
    }
    void Need(uint32_t n) {
        while (count_ < n) Pull();
    }
    void Drop(uint32_t n) {
        buf_ >>= n;
        count_ -= n;
    }
    bool Overrun() const { return count_ < padding_; }

    // Hands the span to the sink and keeps the last 32 KiB of it as history,
    // with any output the fast path wrote past the span's end.
    bool Turn() {
        if (!sink_.write(sink_.ctx, win_ + flushed_, limit_ - flushed_)) return false;
        uint32_t over = pos_ - limit_;
        memmove(win_, win_ + limit_ - kInflateHistory, kInflateHistory + over);
        pos_ = kInflateHistory + over;
        flushed_ = kInflateHistory;
        limit_ = kInflateHistory + kInflateSpan;
        return true;
    }

    InflateStatus Stored() {
        Drop(count_ & 7);
        Need(16);
        uint32_t length = Low(buf_, 16);
        Drop(16);
        Need(16);
        uint32_t check = Low(buf_, 16);
        Drop(16);
        if (Overrun() || length != (~check & 0xFFFF)) return InflateStatus::BadData;
        // Whole bytes already in the bit buffer first.
        while (length > 0 && count_ >= 8) {
            if (pos_ >= limit_ && !Turn()) return InflateStatus::Stopped;
            uint8_t b = static_cast<uint8_t>(buf_);
            Drop(8);
            if (Overrun()) return InflateStatus::BadData;
            win_[pos_++] = b;
            --length;
        }
        if (length == 0) return InflateStatus::Done;
        // The buffer is empty now, but may still hold bits of the next input
        // byte loaded ahead; they are taken straight from the input instead.
        buf_ = 0;
        while (length > 0) {
            if (in_ == end_) {
                const uint8_t* p = nullptr;
                uint32_t n = padding_ ? 0 : src_.fill(src_.ctx, &p);
                if (n == 0) return InflateStatus::BadData;
                in_ = p;
                end_ = p + n;
            }
            if (pos_ >= limit_ && !Turn()) return InflateStatus::Stopped;
            uint32_t n = static_cast<uint32_t>(end_ - in_);
            if (n > length) n = length;
            if (n > limit_ - pos_) n = limit_ - pos_;
            memcpy(win_ + pos_, in_, n);
            in_ += n;
            pos_ += n;
            length -= n;
        }
        return InflateStatus::Done;
    }

    InflateStatus Dynamic() {
        Need(14);
        uint32_t nl = 257 + Low(buf_, 5);
        uint32_t nd = 1 + Low(buf_ >> 5, 5);
        uint32_t nb = 4 + Low(buf_ >> 10, 4);
        Drop(14);
        if (nl > 286 || nd > 30) return InflateStatus::BadData;
        uint8_t cl[19] = {};
        for (uint32_t k = 0; k < nb; ++k) {
            Need(3);
            cl[kCodeLengthOrder[k]] = static_cast<uint8_t>(Low(buf_, 3));
            Drop(3);
        }
        if (Overrun()) return InflateStatus::BadData;
        CodeShape shape = BuildDecodeTable(z_.codeLength, 1u << kCodeLengthRootBits, kCodeLengthRootBits, cl, 19,
                                           z_.codeLengthSymbols);
        if (shape == CodeShape::Oversubscribed) return InflateStatus::BadCode;
        if (!Usable(shape)) return InflateStatus::BadData;

        uint8_t* lengths = z_.lengths;
        uint32_t total = nl + nd;
        uint32_t n = 0;
        uint8_t previous = 0;
        while (n < total) {
            Need(7);
            uint32_t e = z_.codeLength[Low(buf_, kCodeLengthRootBits)];
            if (e & kEntryBad) return InflateStatus::BadData;
            Drop(EntryDrop(e));
            uint32_t symbol = EntryValue(e);
            if (symbol < 16) {
                if (Overrun()) return InflateStatus::BadData;
                lengths[n++] = previous = static_cast<uint8_t>(symbol);
                continue;
            }
            uint32_t repeat;
            uint8_t value = 0;
            if (symbol == 16) {
                Need(2);
                repeat = 3 + Low(buf_, 2);
                Drop(2);
                value = previous;
            } else if (symbol == 17) {
                Need(3);
                repeat = 3 + Low(buf_, 3);
                Drop(3);
            } else {
                Need(7);
                repeat = 11 + Low(buf_, 7);
                Drop(7);
            }
            previous = value;
            if (Overrun() || n + repeat > total) return InflateStatus::BadData;
            while (repeat--) lengths[n++] = value;
        }

        shape = BuildDecodeTable(z_.litLen, kLitLenTableSize, kLitLenRootBits, lengths, nl, z_.litLenSymbols);
        if (shape == CodeShape::Oversubscribed) return InflateStatus::BadCode;
        if (!Usable(shape)) return InflateStatus::BadData;
        shape = BuildDecodeTable(z_.distance, kDistanceTableSize, kDistanceRootBits, lengths + nl, nd,
                                 z_.distanceSymbols);
        if (shape == CodeShape::Oversubscribed) return InflateStatus::BadCode;
        // A block of literals only may have no distance code at all.
        if (shape == CodeShape::Empty) {
            for (uint32_t i = 0; i < (1u << kDistanceRootBits); ++i) z_.distance[i] = kEntryBad;
        } else if (!Usable(shape)) {
            return InflateStatus::BadData;
        }
        return Codes(z_.litLen);
    }

    // One symbol from a table, the careful way; kEntryBad for an invalid code.
    uint32_t Decode(const uint32_t* table, uint32_t rootBits) {
        Need(15);
        uint32_t e = table[Low(buf_, rootBits)];
        if (e & kEntryLink) {
            Drop(rootBits);
            e = table[EntryValue(e) + Low(buf_, EntryIndexBits(e))];
        }
        if (!(e & kEntryBad)) Drop(EntryCodeBits(e));
        return e;
    }

    // Symbols of a block with the literal/length table lit, its distance
    // table behind it.
    InflateStatus Codes(const uint32_t* lit) {
        const uint32_t* const dist = lit + kLitLenTableSize;
        uint8_t* const win = win_;
        for (;;) {
            if (pos_ >= limit_ && !Turn()) return InflateStatus::Stopped;
            if (static_cast<uint32_t>(end_ - in_) >= kFastInput) {
                InflateStatus s = Fast(lit);
                if (s != InflateStatus::Stopped) return s;
                continue;
            }
            uint32_t e = Decode(lit, kLitLenRootBits);
            if ((e & kEntryBad) || Overrun()) return InflateStatus::BadData;
            if (e & kEntryLiteral) {
                win[pos_++] = static_cast<uint8_t>(e >> 16);
                continue;
            }
            if (e & kEntryEnd) return InflateStatus::Done;
            uint32_t extra = EntryExtra(e);
            Need(extra);
            uint32_t length = EntryValue(e) + Low(buf_, extra);
            Drop(extra);
            e = Decode(dist, kDistanceRootBits);
            if (e & kEntryBad) return InflateStatus::BadData;
            extra = EntryExtra(e);
            Need(extra);
            uint32_t distance = EntryValue(e) + Low(buf_, extra);
            Drop(extra);
            if (Overrun() || distance > pos_) return InflateStatus::BadData;
            while (length > 0) {
                if (pos_ >= limit_ && !Turn()) return InflateStatus::Stopped;
                uint32_t n = limit_ - pos_;
                if (n > length) n = length;
                length -= n;
                uint8_t* d = win + pos_;
                const uint8_t* const s = d - distance;
                pos_ += n;
                // The bytes from s up to d repeat with the match's period,
                // and there are ever more of them: each copy is as long as
                // what lies behind it, so a long run of a short pattern
                // takes few copies, none of them overlapping.
                while (n > 0) {
                    uint32_t c = static_cast<uint32_t>(d - s);
                    if (c > n) c = n;
                    memcpy(d, s, c);
                    d += c;
                    n -= c;
                }
            }
        }
    }

    // Decodes while the input piece and the window have room; Stopped (never
    // a sink's stop here) means "go on carefully".
    //
    // Only the low bits of count are kept exact (5 or 6, as many as a shift
    // of the word reads): an entry is subtracted whole, its drop count in its
    // low byte, and the buffer is shifted by the entry itself, so that one
    // instruction each drops a literal or a length or distance with its
    // extra bits. Every bit of the word is input after a refill (the bits
    // above count belong to the byte in points at), so the next entry can be
    // looked up before the bits are counted in again.
    // The fast loop is compiled twice on x86-64: as is, and for processors
    // with BMI1 and BMI2, whose shifts by a register and "low n bits" take
    // one instruction each where the base set needs three or four (the count
    // in CL, a mask made and applied). Which one runs is decided per call.
    InflateStatus Fast(const uint32_t* lit) {
#if KORVEL_INFLATE_BMI2
        if (bmi2_) return FastBmi2(lit);
#endif
        return FastPlain(lit);
    }
    __attribute__((noinline)) InflateStatus FastPlain(const uint32_t* lit) {
        return FastLoop<false>(lit);
    }
#if KORVEL_INFLATE_BMI2
    __attribute__((noinline, target("bmi,bmi2"))) InflateStatus FastBmi2(const uint32_t* lit) {
        return FastLoop<true>(lit);
    }
    const bool bmi2_ = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif

    template <bool kBmi2>
    __attribute__((always_inline)) InflateStatus FastLoop(const uint32_t* lit) {
        // The distance table, as an offset from lit: no register of its own.
        auto dist = [lit](uint32_t i) __attribute__((always_inline)) { return lit[kLitLenTableSize + i]; };
        uint8_t* const win = win_;
        const uint8_t* in = in_;
        const uint8_t* const inLimit = end_ - kFastInput;
        uint8_t* const fastEnd = win + limit_;
        BitWord buf = buf_;
        uint32_t count = count_;
        uint8_t* out = win + pos_;
        InflateStatus result = InflateStatus::Stopped;
        constexpr uint32_t kLitMask = (1u << kLitLenRootBits) - 1;
        constexpr uint32_t kDistMask = (1u << kDistanceRootBits) - 1;
        constexpr uint32_t kShiftMask = kWordBits - 1;
        // Whole bytes of the next word go in above the bits held; the bytes
        // loaded past the last whole one are loaded again next time.
        auto refill = [&]() __attribute__((always_inline)) {
            buf |= LoadWord(in) << (count & kShiftMask);
            in += (~count >> 3) & (kWordBits / 8 - 1);
            count |= kRefilledBits;
        };
        auto drop = [&](uint32_t e) __attribute__((always_inline)) {
            buf >>= (e & kShiftMask);
            count -= e;
        };
        // The extra bits above an entry's code bits, from the bits it was
        // looked up in.
        // A length or distance entry has no kind bits, so its value is all
        // its upper half, and its code bits shift without a mask (a 32-bit
        // shift reads bits 8-12 of the entry: the code bits, then the link
        // bit, which is clear).
        auto extraOf = [](BitWord bits, uint32_t e) __attribute__((always_inline)) {
            // GCC does not make the mask below into BMI2's bzhi on its own, so
            // it is asked for; clang does (and takes the builtin only in a
            // function built for BMI2, which this lambda is not). bzhi reads
            // the entry's low byte, its bit count, which is below 32.
#if KORVEL_INFLATE_BMI2 && !defined(__clang__)
            if constexpr (kBmi2)
                return static_cast<uint32_t>(__builtin_ia32_bzhi_si(static_cast<uint32_t>(bits), e)) >> ((e >> 8) & 31);
#endif
            return (static_cast<uint32_t>(bits) & ((1u << (e & 31)) - 1)) >> ((e >> 8) & 31);
        };
        // On a 64-bit machine the next literal/length entry is looked up
        // ahead, from the bits left after the last symbol (every bit of the
        // word loaded last is input), and the refill for the next round ends
        // this one; a 32-bit buffer may hold too few of them, and refills
        // and looks up at the top of each round.
        // (The caller saw room for the first refill.)
        uint32_t e = 0;
        if constexpr (kWordBits == 64) {
            refill();
            e = lit[buf & kLitMask];
        }
        // Rounds go on in runs that certainly fit: a round takes less than
        // kFastInput bytes of input and writes at most kFastRoom bytes (and
        // copies into the spare bytes behind them), so a run is checked once
        // instead of every round.
        while (in <= inLimit && out <= fastEnd) {
            size_t rounds = static_cast<size_t>(inLimit - in) / kFastInput;
            size_t outRounds = static_cast<size_t>(fastEnd - out) / kFastRoom;
            if (outRounds < rounds) rounds = outRounds;
            ++rounds;
            do {
                if constexpr (kWordBits == 32) {
                    refill();
                    e = lit[buf & kLitMask];
                }
                if (e & kEntryLiteral) {
                    // Two literals fit in the bits just loaded (three in 64).
                    drop(e);
                    *out++ = static_cast<uint8_t>(e >> 16);
                    e = lit[buf & kLitMask];
                    if constexpr (kWordBits == 32) {
                        if (!(e & kEntryLiteral)) continue;
                        drop(e);
                        *out++ = static_cast<uint8_t>(e >> 16);
                        continue;
                    } else {
                        if (e & kEntryLiteral) {
                            drop(e);
                            *out++ = static_cast<uint8_t>(e >> 16);
                            e = lit[buf & kLitMask];
                            if (e & kEntryLiteral) {
                                drop(e);
                                *out++ = static_cast<uint8_t>(e >> 16);
                                e = lit[buf & kLitMask];
                                refill();
                                continue;
                            }
                        }
                        // What follows one or two literals is taken on in this
                        // round, without a second test of its kind at the top;
                        // the input has room for a second refill.
                        refill();
                    }
                }
                if (e & (kEntryLink | kEntryEnd | kEntryBad)) {
                    if (e & kEntryLink) {
                        drop(e);
                        e = lit[EntryValue(e) + Low(buf, EntryIndexBits(e))];
                        if (e & kEntryLiteral) {
                            drop(e);
                            *out++ = static_cast<uint8_t>(e >> 16);
                            e = lit[buf & kLitMask];
                            if constexpr (kWordBits == 64) refill();
                            continue;
                        }
                    }
                    if (e & kEntryEnd) {
                        drop(e);
                        result = InflateStatus::Done;
                        goto stop;
                    }
                    if (e & kEntryBad) {
                        result = InflateStatus::BadData;
                        goto stop;
                    }
                }
                // A length: its code and extra bits (at most 15 + 5) in one drop.
                BitWord bits = buf;
                drop(e);
                uint32_t length = (e >> 16) + extraOf(bits, e);

                // A 32-bit buffer may not hold the distance code now.
                if constexpr (kWordBits == 32) refill();
                e = dist(buf & kDistMask);
                if (e & (kEntryLink | kEntryBad)) {
                    if (e & kEntryLink) {
                        drop(e);
                        e = dist(EntryValue(e) + Low(buf, EntryIndexBits(e)));
                        // The rest of a long code and up to 13 extra bits.
                        if constexpr (kWordBits == 32) {
                            if ((count & kShiftMask) < EntryDrop(e)) refill();
                        }
                    }
                    if (e & kEntryBad) {
                        result = InflateStatus::BadData;
                        goto stop;
                    }
                }
                bits = buf;
                drop(e);
                uint32_t distance = (e >> 16) + extraOf(bits, e);
                // On a 64-bit machine each round ends with its refill, here
                // before the copy, so that the next round's bits are on their
                // way while the copy's branches resolve.
                if constexpr (kWordBits == 64) {
                    e = lit[buf & kLitMask];
                    refill();
                }
                // A match may not reach back before the stream's first byte.
                const uintptr_t from = reinterpret_cast<uintptr_t>(out) - distance;
                if (from < reinterpret_cast<uintptr_t>(win)) {
                    result = InflateStatus::BadData;
                    goto stop;
                }
                uint8_t* d = out;
                const uint8_t* s = reinterpret_cast<const uint8_t*>(from);
                uint8_t* const stop = d + length;
                out = stop;
                // Bytes copied past the match's end land in bytes not yet
                // written (or in the spare bytes) and are overwritten later.
                if (distance >= 16) {
                    // Most matches are 32 bytes or less: no loop, no branch to
                    // mispredict on their length.
                    Copy16(d, s);
                    Copy16(d + 16, s + 16);
                    if (length > 32) {
                        d += 32;
                        s += 32;
                        do {
                            Copy16(d, s);
                            d += 16;
                            s += 16;
                        } while (d < stop);
                    }
                } else if (distance >= 8) {
                    memcpy(d, s, 8);
                    memcpy(d + 8, s + 8, 8);
                    while (d + 16 < stop) {
                        d += 16;
                        s += 16;
                        memcpy(d, s, 8);
                        memcpy(d + 8, s + 8, 8);
                    }
                } else if (distance == 1) {
                    const BitWord v = static_cast<BitWord>(0x0101010101010101ull) * *s;
                    do {
                        for (uint32_t k = 0; k < 16; k += sizeof v) memcpy(d + k, &v, sizeof v);
                        d += 16;
                    } while (d < stop);
                } else {
                    // A pattern of 2 to 7 bytes: byte by byte until a whole
                    // number of periods of at least a word lies behind, then
                    // words from that far back.
                    const uint32_t period = kWordPeriod[distance];
                    uint8_t* words = d + (period - distance);
                    if (words > stop) words = stop;
                    while (d < words) *d++ = *s++;
                    s = d - period;
                    while (d < stop) {
                        memcpy(d, s, 8);
                        d += 8;
                        s += 8;
                    }
                }
            } while (--rounds);
        }
    stop:
        in_ = in;
        buf_ = buf;
        count_ = count & kShiftMask;
        pos_ = static_cast<uint32_t>(out - win);
        return result;
    }

    Inflater& z_;
    uint8_t* const win_;
    ByteSource src_;
    ByteSink sink_;
    const uint8_t* in_ = nullptr;
    const uint8_t* end_ = nullptr;
    BitWord buf_ = 0;
    uint32_t count_ = 0;
    uint32_t padding_ = 0;  // zero bits supplied after the input ended
    uint32_t pos_ = 0;      // next write position in the window
    uint32_t flushed_ = 0;  // window bytes before this have gone to the sink
    uint32_t limit_ = kInflateSpan;  // the span ends here: a whole span is handed on
};

}  // namespace

InflateStatus Inflate(Inflater& z, ByteSource in, ByteSink out) { return Decoder(z, in, out).Run(); }

uint32_t FillFromBlock(void* ctx, const uint8_t** data) {
    auto& block = *static_cast<MemoryBlock*>(ctx);
    *data = block.data;
    uint32_t n = block.length;
    block.length = 0;
    return n;
}
