// The start-up sequence: from the process command line to the main dialog
// and the release of everything at the end. Portable: the Win32 entry point
// only gathers the handles and calls RunWinMain.
#pragma once
#include <cstdint>

#include "platform/platform.h"

struct RunState;

// The part of the command line behind the program name (a pointer into it).
char* IsolateCommandTail(char* commandLine);
// True for the code pages that select the far-east dialog font.
bool IsFarEastCodePage(uint32_t codePage);
// Replaces the path's last component by its long form when the file exists.
void ExpandLongName(char* path);
// The extractor's full module name as the texts name it, in the 261 bytes
// of selfPath: whole (with ExpandLongName) when it fits; otherwise the
// drive, "...\" and the last component.
void FitSelfPath(const char* full, char* selfPath);
// The checks every start of a finished file makes before anything is
// shown, the .exe's and sfxmake's alike: the start-up blocks, the self
// check (InitExtractor), the entry point, "-info" in the command tail, the
// host version, the completion marker; then the configuration's initial
// overwrite and password choices. False when the start ends here (its box
// has been shown; rs.exitCode is kExitError after a refusal, unchanged after
// -info); a fatal error aborts to the caller's recovery point.
bool CheckSelf(RunState& rs, const char* commandTail, uint32_t hostVersion);
// The whole start-up sequence, the main dialog and the shutdown. rs.settings.cfg must
// point at the configuration block in force. Returns the process's exit code
// (ExitCode, base/abort.h): how start-up or the dialog's last run ended.
int RunWinMain(RunState& rs, plat::Handle hInstance, char* commandTail);
// Releases buffers, files, blocks and Shell32, in that order.
void ShutDown(RunState& rs);
