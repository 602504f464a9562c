// Starting the program a finished file runs after unpacking (SFX_RUN_PROGRAM),
// and waiting for it: the decisions, made here above the platform seam.
//
// The command line: an .exe is started by its full path in the target
// folder; an .msi is installed by the system folder's msiexec.exe
// (`"<system>\msiexec.exe" /i "<folder>\<program>" ...`); a .bat or .cmd is
// run by the system folder's cmd.exe (COMMAND.COM of the Windows folder on
// Windows 95/98) as `.\<program>` in the target folder, so that the folder's
// own name (which may hold % or &) never stands on the interpreter's line.
// Behind the program come the stored arguments as written, then what the
// extractor's own command line hands on (Settings::passOn). For a batch
// program the handed-on text is made harmless for the interpreter: an
// operator outside quotes (& | < > ( ) ^) gets a caret, so it stays part of
// its argument; a % or a control character cannot be made so and the text
// is refused (IDS_RUN_ARGS_REFUSED), as any operator is for COMMAND.COM. A
// batch program in a network folder (\\server\share) is refused
// (IDS_RUN_NETWORK_BATCH): cmd.exe takes no such current folder.
//
// The start: the process is created suspended, with the system's default
// error mode. A program that needs administrator rights (the system says
// kErrorElevationRequired) is started through the shell instead, whose
// consent prompt comes up in front of the owner window; the user declining
// it ends the process with exit code 1, without a box. When the extractor
// waits (SFX_RUN_IN_TEMP) and the system gives a job object, the program
// runs in a job of its own and the wait lasts until no process of the job
// is left (installers that hand over to another process and end at once);
// where the job is refused (a process already in a job before Windows 8,
// or a program the shell started, outside it), the wait is for the program
// alone.
#pragma once

#include "platform/platform.h"

struct RunState;

// Starts the configured program in the target folder after a completed run;
// owner is the window in front (the main dialog). On success the program is
// rs.program (and rs.programJob), and the extractor's current folder is the
// system folder, so that the folder it was started from is not held while
// it waits. A program that cannot be started is reported in a box (the
// command itself is never shown) and sets exit code 2; a declined consent
// sets exit code 1.
void LaunchRunProgram(RunState& rs, plat::Handle owner);

// With SFX_RUN_IN_TEMP, waits for the program started (and its job) and
// takes its exit code as the process's; a wait that fails is reported as a
// program that could not be started. Then releases the program's handles.
void FinishRunProgram(RunState& rs);
