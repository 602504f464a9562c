// The program a finished file runs after unpacking (SFX_RUN_PROGRAM), and
// the folder under TEMP it may run in (SFX_RUN_IN_TEMP).
#pragma once

struct RunState;

// Makes a new folder with an unpredictable name under the folder the dialog
// would propose (TMP, TEMP or the Windows folder's TEMP) and makes it the
// target folder and rs.settings.tempFolder. The folder is created here, for
// this run, and a name that exists already is never taken, so nothing
// placed there before can be among what the program finds. Shows
// IDS_TEMP_FAILED and returns false when no folder could be made.
bool MakeTempTarget(RunState& rs);

// Starts the configured program in the target folder after a completed run.
// With SFX_RUN_IN_TEMP it waits for the program and takes its exit code as
// the process's; otherwise the process ends with 0 once it has started. A
// program that does not start is reported (IDS_RUN_FAILED; the command
// itself is never shown) and ends the process with 2.
void StartRunProgram(RunState& rs);

// Removes the folder MakeTempTarget made, with everything in it.
void RemoveTempTarget(RunState& rs);
