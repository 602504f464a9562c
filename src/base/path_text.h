// The small path helpers every layer uses. Paths are ANSI byte strings;
// '\' and '/' both separate, '\' is what is written.
#pragma once
#include <cstdint>

// The last '\' or '/' of the path, nullptr when it holds none. Paths are
// walked character by character in the ANSI code page, so the second byte of
// a double-byte character is never taken for a separator.
const char* LastSeparator(const char* path);
char* LastSeparator(char* path);
// True when the last character of the path is '\' or '/'.
bool EndsWithSeparator(const char* path);
// The character behind the last '\' or '/' (the first character never
// counts), or the start of the string.
const char* PathLastComponent(const char* path);
char* PathLastComponent(char* path);
int IsDriveValid(const char* path);                  // 1 when the drive exists
int ProbePath(const char* path, uint32_t* attributes);  // 0 found, 1 not
int MakeFolder(const char* path);                    // 0 created, 1 not
// Appends "\" unless the path ends in '\' or '/'; never past size bytes.
void AppendSeparator(char* path, uint32_t size);
void StripTrailingBackslash(char* path);
