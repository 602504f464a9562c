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

int BuildTargetPath(RunState& rs);
// Makes the folders of the entry's target path, probing only those past the
// folder the run last made sure of (RunState::knownFolder) when the path
// lies inside it.
int CreateFolders(RunState& rs);
// Forgets that folder: the next entry probes its folders from the drive down.
// At the start of a run, and wherever the user may have changed the disk or
// its folders meanwhile (a question box, a disk prompt).
void ForgetKnownFolder(FolderCache& known);
int ConfirmOverwrite(RunState& rs);
