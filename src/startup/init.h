// Start-up initialisation and the integrity checks of the extractor's own
// file: record signatures, CRC-32 table, own file, self CRC, buffers,
// message catalogue, header strings, end-record probe, entry point.
#pragma once
#include <cstdint>

struct RunState;

// Every failure is reported once and ends start-up through AbortRun(kAbortError),
// back to the start-up recovery point (base/abort.h).
void InitExtractor(RunState& rs);
void OpenSelf(RunState& rs);
// Does not return when the extractor region's CRC-32 differs from expected
// (0: not compared). Keeps the digest record the region holds
// (SfxConfig::digestsOffset) for the run: ArchiveFile::digests.
void CheckSelfCrc(RunState& rs, uint32_t length, uint32_t expected, const uint8_t* signature);
// True when the file's AddressOfEntryPoint is the one the builder recorded.
bool CheckEntryPoint(RunState& rs);
// Reads the header strings area and hands its five strings out.
void ReadHeaderStrings(RunState& rs);
