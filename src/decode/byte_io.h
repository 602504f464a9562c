// The byte source and output sink that every decompression goes through.
// Memory mode: input from a block in memory, output into the caller's buffer.
// File mode: input refilled from the archive file (at most 2048 bytes at a
// time, bounded by the entry's remaining compressed size, decrypted when the
// entry is encrypted); output through the 2048-byte buffer into the output
// file, with the CRC-32, the meter and the abort poll.
#pragma once
#include <cstdint>

struct RunState;

// 8 when a byte was delivered into var; 0 at the end of input (var unchanged).
int NextInputByte(RunState& rs, uint16_t& var);
// Refills inBuf; returns the count now there (0 = end of input).
uint32_t FillInputBuffer(RunState& rs);
// Hands count bytes from the start of the window to the output.
void FlushWindow(RunState& rs, uint16_t count);
// Writes the full output buffer (file mode); resets it (both modes).
int FlushOutput(RunState& rs);
// Checks the result of a write of outCount bytes, then polls for an abort.
void CheckWrite(RunState& rs, int32_t result);
// Allocates inBuf and outBuf (the caller checks them).
void AllocIoBuffers(RunState& rs);
// The meter position (0..100) for the bytes written so far.
uint16_t MeterPosition(const RunState& rs);

// The memory-mode protocol around InflateStream: decodes the raw Deflate block
// into dest. The output is bounded by destSize; returns false when the stream
// produced more than that (the excess is dropped).
bool DecodeInMemory(RunState& rs, const uint8_t* block, uint32_t length, uint8_t* dest, uint32_t destSize);
