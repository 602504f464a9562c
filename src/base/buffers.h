// The decoder's buffers as the process holds them, the CRC-32 kept beside
// them, and decoding in memory (the compressed resources of start-up and the
// password dialog's template).
#pragma once
#include <cstdint>

#include "decode/inflate.h"

struct DecoderBuffers;

void BuildCrcTable(DecoderBuffers& io);
// Runs io.crc over length bytes.
void UpdateCrc(DecoderBuffers& io, const uint8_t* data, uint32_t length);

// Allocates the window and the input buffer (the caller checks them).
void AllocIoBuffers(DecoderBuffers& io);

// Decodes a raw Deflate block in memory into dest, bounded by destSize;
// false when the stream produced more than that (the excess is dropped).
bool DecodeInMemory(DecoderBuffers& io, const uint8_t* block, uint32_t length, uint8_t* dest, uint32_t destSize);
// The same, with the decoder's own status; *produced gets the bytes written.
InflateStatus InflateInMemory(DecoderBuffers& io, const uint8_t* block, uint32_t length, uint8_t* dest,
                              uint32_t destSize, uint32_t* produced);
