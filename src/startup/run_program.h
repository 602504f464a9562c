// The folder under TEMP that the program a finished file runs after
// unpacking (SFX_RUN_PROGRAM) may run in (SFX_RUN_IN_TEMP); the program
// itself is started and waited for by base/launch.h.
#pragma once

struct RunState;

// Makes a new folder with an unpredictable name under the folder the dialog
// would propose (TMP, TEMP or the Windows folder's TEMP) and makes it the
// target folder and rs.settings.tempFolder. The folder is created here, for
// this run, and a name that exists already is never taken, so nothing
// placed there before can be among what the program finds. Shows
// IDS_TEMP_FAILED and returns false when no folder could be made.
bool MakeTempTarget(RunState& rs);

// Removes the folder MakeTempTarget made, with everything in it.
void RemoveTempTarget(RunState& rs);
