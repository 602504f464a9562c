// The Deflate decoder (RFC 1951), pulling bytes from the byte source and
// handing the 32 KiB window to the output sink.
#pragma once
#include <cstdint>

#include "decode/huffman.h"

struct RunState;

// 0 stream decoded; 1 bad data; 2 reserved block type or over-subscribed code.
int InflateStream(RunState& rs);
int InflateBlock(RunState& rs, int* lastBlock);
int InflateStored(RunState& rs);
int InflateFixed(RunState& rs);
int InflateDynamic(RunState& rs);
int InflateCodes(RunState& rs, const HuffEntry* literals, const HuffEntry* distances,
                 uint32_t literalBits, uint32_t distanceBits);
