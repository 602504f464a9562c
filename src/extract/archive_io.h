// Small helpers for reading the archive's records: little-endian fields
// (decode/load.h), reads of the open volume and forward skips.
#pragma once
#include <cstdint>

#include "decode/load.h"

struct ArchiveReader;

// Moves the archive's file forward by count bytes. Sizes from the archive are
// unsigned, up to 64 bits with Zip64; a single signed seek would turn a size
// of 2 GiB or more into a step backwards and let a damaged archive walk the
// same records forever. The skip goes in steps of 1 GiB and stops at the
// first step the platform refuses (a position its seek cannot express), so
// that a damaged size cannot keep it seeking; a skip past the end of the
// file, or one cut short that way, is noticed by the next read.
void SkipForward(ArchiveReader& archive, uint64_t count);
// Reads up to count bytes of the open volume, never past the end of its
// archive part (partEnd): a read that meets that end comes back short, as
// one at the file's end does. Every read of the walk goes through here.
int32_t ReadArchive(ArchiveReader& archive, void* buffer, uint32_t count);
