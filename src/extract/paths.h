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

int BuildTargetPath(RunState& rs);
int CreateFolders(RunState& rs);
int ConfirmOverwrite(RunState& rs);
