// The run's questions as message boxes (extract/run_events.h): the boxes the
// dialog shows over its window, and the host's stand-in through the host
// platform. The texts come with the events; the buttons and the answers
// they give are here.
#pragma once
#include "extract/run_events.h"
#include "platform/platform.h"

// "File ... already exists. Overwrite file?" with Yes, No and Cancel (Esc
// and the close box: Cancel), owned by `owner`.
OverwriteAnswer AskOverwriteBox(plat::Handle owner, const OverwriteQuestion& q);
// A disk prompt, owned by `owner`: OK and Cancel for kInsert; Abort, Retry
// and Ignore with the question icon for kNoLabel.
DiskAnswer AskForDiskBox(plat::Handle owner, const DiskRequest& r);
