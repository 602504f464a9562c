// The small path helpers every layer uses. Paths are ANSI byte strings;
// '\' and '/' both separate, '\' is what is written.
#pragma once
#include <cstdint>

// The last '\' or '/' of the path, nullptr when it holds none. Paths are
// walked character by character in the ANSI code page, so the second byte of
// a double-byte character is never taken for a separator.
const char* LastSeparator(const char* path);
char* LastSeparator(char* path);
// The file beside the extractor whose name differs only in its extension
// (the volumes of a spanned set, the archive beside the extractor): path
// with everything from the last '.' of its last component replaced by ext
// (".EXE", ".ZIP"); a last component without a '.' gets ext appended,
// rather than a '.' of some folder name above cutting the path short. name
// holds kSiblingNameSize bytes.
inline constexpr uint32_t kSiblingNameSize = 261 + 8;
void SiblingFileName(const char* path, const char* ext, char* name);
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

// A name or path as the boxes and the status line show it. Control characters
// (bytes below 0x20, and 0x7F) are shown as "\x" and two upper-case hex digits
// ("\x1B"), as sfxmake writes them, so that no box holds an invisible or
// line-breaking character. A shown form longer than kReadableNameMax bytes is
// shortened in the middle: the start, "...", and the end, which keeps the last
// component (the file's own name) whole when it takes no more than
// kReadableLastMax bytes. Cuts fall between characters of the ANSI code page,
// never inside a double-byte character or an escape. Writes into out (at least
// kReadableNameSize bytes) and returns it.
inline constexpr uint32_t kReadableNameMax = 120;
inline constexpr uint32_t kReadableNameSize = kReadableNameMax + 1;
inline constexpr uint32_t kReadableLastMax = 80;
const char* ReadableName(char* out, const char* name);
