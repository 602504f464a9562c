// The compression methods of ZIP entries by number: their names, and which of
// them sfxmake build packs again as Deflate (method_convert.h) because the
// extractor reads only stored and Deflate entries.
#pragma once
#include <cstdint>
#include <string>

namespace sfxmake {

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;
// AES encryption (the AE-1/AE-2 form): the method of the data is in the AES extra field.
constexpr uint16_t kMethodAes = 99;

// The method's usual name ("Deflate64", "Implode", ...), or "" when unknown.
const char* MethodName(uint16_t method);

// True for the methods build decodes and packs again.
bool IsConvertibleMethod(uint16_t method);

// Why an entry of this method cannot go into a finished file:
// ` is compressed with Implode (method 6); the extractor reads ...`, to
// follow the entry's name.
std::string MethodRefusal(uint16_t method);

}  // namespace sfxmake
