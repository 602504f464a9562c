// Extraction: one run over the archive's records, each entry from its local
// header to its closed and verified file.
#pragma once
#include <cstdint>

#include "platform/platform.h"

struct RunState;

// One extraction run as the dialog's Unzip and sfxmake start it: the run's
// counts from zero, then ExtractAll. The same result; rs.exitCode becomes
// the run's exit code (ExitCodeFor).
int RunExtraction(RunState& rs);
// 0 = the walk reached the end of the archive; otherwise the AbortCode
// (kAbortCancelled: Cancel at an overwrite question; kAbortStopped: the user
// confirmed the abort question or refused a disk; kAbortError: an error was
// reported).
int ExtractAll(RunState& rs);
void WalkArchive(RunState& rs);
void SkipCentralRecord(RunState& rs);
void ReadEndRecord(RunState& rs);
// Steps over a Zip64 end record, whose signature has been read; the walk
// needs nothing of it (it goes by the local headers, not by counts or
// offsets).
void SkipZip64EndRecord(RunState& rs);

void ExtractEntry(RunState& rs);
void ExtractEntryData(RunState& rs);
void ReadEntryName(RunState& rs, uint16_t length, char* buf);
// Creates the entry's file under a new name in its folder
// (EntryState::tempPath).
void CreateOutputFile(RunState& rs);
void SetEntryTime(RunState& rs);
int SetDosFileTime(plat::File file, uint16_t dosDate, uint16_t dosTime);
bool IsEntryExcluded(const char* path);
