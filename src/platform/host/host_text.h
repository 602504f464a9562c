// Text helpers of the platforms that stand in for Windows on a POSIX host:
// the scripted one of the tests and the memory one of the fuzz targets. Both
// keep file names as UTF-8.
#pragma once
#include <cstdint>
#include <string>

namespace plat::host {

// A NUL-terminated UTF-16 string as UTF-8. A surrogate pair becomes one
// four-byte sequence; a lone surrogate is encoded as it stands.
std::string WideToUtf8(const uint16_t* text);

// Each byte of a NUL-terminated text as the UTF-16 unit of the same value
// (Latin-1), as a single-byte code page of the same letters converts it.
// Returns the units written, NUL not counted; 0 when out (size units) is
// too short.
uint32_t WidenBytes(const char* text, uint16_t* out, uint32_t size);

}  // namespace plat::host
