// The long-path form of a full Windows path in UTF-16, in which the wide
// file calls take a path of any length (up to 32,767 characters) as it
// stands: no length limit of 260, no device names ("NUL.exe" is a file).
// Below every layer: platform/win32 opens the extractor's own file with it,
// and the host tests check the rules.
#pragma once
#include <cstdint>

// "C:\dir\f" becomes "\\?\C:\dir\f", "\\server\share\f" becomes
// "\\?\UNC\server\share\f"; a path already in a device form ("\\?\",
// "\\.\") and any path that is not a full one stay as they are. In the
// long form '/' is no separator, so it becomes '\'. Writes at most size
// units with the NUL; returns the units written without it, 0 when the
// result does not fit.
uint32_t LongPathForm(const uint16_t* path, uint16_t* out, uint32_t size);
