// The Deflate decoder (RFC 1951, raw streams). It knows nothing of the
// program around it: input comes from a ByteSource, output goes to a
// ByteSink, and the result is a status for the caller to report.
#pragma once
#include <cstdint>

enum class InflateStatus {
    Done = 0,     // the final block ended
    BadData = 1,  // damaged or truncated stream
    BadCode = 2,  // reserved block type or over-subscribed code
    Stopped = 3,  // the sink asked to stop
};

struct ByteSource {
    // Points *data at the next piece of input and returns its length; 0 when
    // the input has ended (it is not asked again).
    uint32_t (*fill)(void* ctx, const uint8_t** data);
    void* ctx;
};

// A block of memory handed over as the whole input in one piece:
// ByteSource{FillFromBlock, &block}. The block is used up by the call.
struct MemoryBlock {
    const uint8_t* data;
    uint32_t length;
};
uint32_t FillFromBlock(void* ctx, const uint8_t** data);

struct ByteSink {
    // Takes length bytes of output; false stops the decoder.
    bool (*write)(void* ctx, const uint8_t* data, uint32_t length);
    void* ctx;
};

// The window: 32 KiB of history, then room for a span of new output that is
// handed to the sink in one piece before the history is moved to the front,
// then spare bytes: the decoder's last match of a span may run past its end
// (the bytes past it move to the front with the history), and copies are
// made a word at a time.
inline constexpr uint32_t kInflateHistory = 32768;
inline constexpr uint32_t kInflateSpan = 131072;
inline constexpr uint32_t kInflateSpare = 512;
inline constexpr uint32_t kInflateWindowSize = kInflateHistory + kInflateSpan + kInflateSpare;

inline constexpr uint32_t kLitLenRootBits = 10;
inline constexpr uint32_t kDistanceRootBits = 8;
inline constexpr uint32_t kCodeLengthRootBits = 7;
inline constexpr uint32_t kLitLenTableSize = 2048;
inline constexpr uint32_t kDistanceTableSize = 1024;

// The decoder's state: fixed storage for every table, reused block after
// block. Zero-filled before first use; the window is the owner's block of
// kInflateWindowSize bytes.
struct Inflater {
    uint8_t* window;
    // After Done: bytes that the source delivered but the stream did not use.
    uint32_t unused;
    uint32_t fixedReady;
    // Each distance table lies kLitLenTableSize entries behind its
    // literal/length table, so that the decoder reaches both from one pointer
    // (the fixed literal/length table uses only its first 2^kLitLenRootBits).
    uint32_t litLen[kLitLenTableSize];
    uint32_t distance[kDistanceTableSize];
    uint32_t fixedLitLen[kLitLenTableSize];
    uint32_t fixedDistance[1u << kDistanceRootBits];
    uint32_t codeLength[1u << kCodeLengthRootBits];
    uint8_t lengths[286 + 30];
    // Entries of each symbol without their code bits, made with the fixed tables.
    uint32_t litLenSymbols[288];
    uint32_t distanceSymbols[32];
    uint32_t codeLengthSymbols[19];
};

InflateStatus Inflate(Inflater& z, ByteSource in, ByteSink out);
