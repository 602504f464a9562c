// Spanned sets: the disk prompts and the volume files of an archive that
// continues across several disks.
#pragma once
#include <cstdint>

struct RunState;

inline constexpr uint16_t kNoVolume = 0xFFFF;

// Leaves the wanted disk's file open as archiveFile at offset 0, partEnd
// set for it; does not return when the user refuses or the file cannot be
// opened.
void RequestVolume(RunState& rs, uint16_t disk, uint32_t exeNaming);
// The disk number in the drive's "PKBACK#" label, or kNoVolume.
uint16_t ReadVolumeNumber(const char* drive);
