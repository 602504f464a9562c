// Target paths, folders and the overwrite question. The small path helpers
// every layer uses are in base/path_text.h.
#pragma once
#include <cstdint>

#include "base/path_text.h"

struct RunState;

// True when the stored entry name stays below the target folder once joined:
// no drive letter or other ':', no ".." component, and not absolute after the
// one leading separator that the join drops.
bool IsNameInsideTarget(const char* name);

struct FolderCache;

// Joins the target folder and the entry's stored name into its target path
// (EntryState::targetPath, and targetPathWide for a wide name), separators
// made '\\'. A path longer than the system takes ends the run with the box
// tooLong (IDS_CANT_CREATE_FILE or IDS_CANT_CREATE_FOLDER) naming it.
int BuildTargetPath(RunState& rs, uint32_t tooLong);
// Makes the folders of the entry's target path (all of it for a folder
// entry, whose path ends in a separator), probing only those past the
// folder the run last made sure of (RunState::knownFolder) when the path
// lies inside it.
int CreateFolders(RunState& rs);
// Forgets that folder: the next entry probes its folders from the drive down.
// At the start of a run, and wherever the user may have changed the disk or
// its folders meanwhile (a question box, a disk prompt).
void ForgetKnownFolder(FolderCache& known);
// Looks the target path up and notes what is there (EntryState::
// targetAttributes). An entry that names another file by that file's short
// name is refused. An existing file is asked about unless overwriting was
// chosen beforehand: 1 to write the entry, 0 to step over it; Cancel ends
// the run.
int ConfirmOverwrite(RunState& rs);

// A path in the form of the entry's target path (ANSI bytes, or UTF-16
// units when wide): its unit i, and ASCII text with its NUL written into it
// from unit `at` on (returns where the NUL went).
uint32_t PathUnit(const void* path, bool wide, uint32_t i);
uint32_t PutAscii(void* path, bool wide, uint32_t at, const char* text);
// Writes to out (kAnyPathUnits) the target path's folder with a new name in
// it, "~KVnnnnn.TMP" (a new number each time), in the target path's form;
// returns its length in units.
uint32_t TempPathFor(RunState& rs, void* out);
// Puts the entry's finished file (EntryState::tempPath) in the target's
// place, replacing what is there; asks Retry or Cancel while it cannot.
void PlaceOutputFile(RunState& rs);
