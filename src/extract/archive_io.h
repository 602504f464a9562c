// Small helpers for reading the archive's records: little-endian fields
// (decode/load.h), reads of the open volume and forward skips.
#pragma once
#include <cstdint>

#include "decode/load.h"

struct ArchiveFile;
struct RunState;

// Moves the archive's file forward by count bytes, in one 64-bit seek. Sizes
// from the archive are unsigned, up to 64 bits with Zip64: a size that would
// carry the position past what a signed 64-bit position holds is damage and
// is never turned into a step backwards. A skip past the end of the file is
// noticed by the next read; a position the host refuses to reach ends the
// run with SeekFailed's message.
void SkipForward(RunState& rs, uint64_t count);
// Ends the run after a seek to position failed: on a host of the Windows 95
// line, which reaches no position of 2 GiB or more, a file too large for
// that host; otherwise an I/O error.
[[noreturn]] void SeekFailed(RunState& rs, uint64_t position);
// Reads up to count bytes of the open volume, never past the end of its
// archive part (partEnd): a read that meets that end comes back short, as
// one at the file's end does. Every read of the walk goes through here. A
// volume checked against the digest record is read a piece at a time, and a
// piece that does not match its digest ends the run (IDS_ARCHIVE_CHANGED)
// before any of its bytes is handed out.
int32_t ReadArchive(RunState& rs, void* buffer, uint32_t count);
// Starts reading the spanned set's volume just opened from its first byte:
// checked when the file has a digest record, but for disk 1's ".EXE"
// volume, the extractor's own file.
void StartVolume(ArchiveFile& archive, bool ownFile);
