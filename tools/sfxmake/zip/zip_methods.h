// The compression methods of ZIP entries by number: their names, and which of
// them sfxmake build packs again as Deflate (method_convert.h) because the
// extractor reads only the methods of decode/zip_methods.h (kMethodStored,
// kMethodDeflate and the AES wrapping, kMethodAes, come from there).
#pragma once
#include <cstdint>
#include <string>

#include "decode/zip_methods.h"

namespace sfxmake {

constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;

// The method's usual name ("Deflate64", "Implode", ...), or "" when unknown.
const char* MethodName(uint16_t method);

// True for the methods build decodes and packs again.
bool IsConvertibleMethod(uint16_t method);

// Why an entry of this method cannot go into a finished file:
// ` is compressed with Implode (method 6); the extractor reads ...`, to
// follow the entry's name.
std::string MethodRefusal(uint16_t method);

}  // namespace sfxmake
