// Target paths, folders and the overwrite question, and the small path
// helpers shared with start-up and the user interface. Paths are ANSI byte
// strings; '\' and '/' both separate, '\' is what is written.
#pragma once
#include <cstdint>

struct RunState;

// True when the stored entry name stays below the target folder once joined:
// no drive letter or other ':', no ".." component, and not absolute after the
// one leading separator that the join drops.
bool IsNameInsideTarget(const char* name);

int BuildTargetPath(RunState& rs);
int CreateFolders(RunState& rs);
int ConfirmOverwrite(RunState& rs);

// The character behind the last '\' or '/', or the start of the string.
const char* PathLastComponent(const char* path);
char* PathLastComponent(char* path);
int IsDriveValid(const char* path);                  // 1 when the drive exists
int ProbePath(const char* path, uint32_t* attributes);  // 0 found, 1 not
int MakeFolder(const char* path);                    // 0 created, 1 not
// Appends "\" unless the path ends in '\' or '/'; never past size bytes.
void AppendSeparator(char* path, uint32_t size);
void StripTrailingBackslash(char* path);
