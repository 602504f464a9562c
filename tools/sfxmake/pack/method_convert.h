// Entries compressed with a method the extractor does not read but sfxmake
// can decode (Deflate64, BZip2, LZMA, Zstandard, XZ) are packed again as
// Deflate, or stored where that is shorter, before the build goes on.
#pragma once
#include <cstdint>
#include <string>

#include "pack/deflate_pack.h"
#include "zip/entry_names.h"
#include "zip/zip_methods.h"

namespace sfxmake {

// When the archive at zipPath holds entries of a convertible method, writes
// it to outPath with those entries decoded, checked against their CRC-32 and
// packed again (every other entry copied as it is), and returns true;
// otherwise writes nothing and returns false. An encrypted entry of such a
// method, damaged data or a CRC-32 that does not match is refused (Failure
// naming the entry). Decoded data passes through an unlinked temporary file,
// never through memory as a whole.
bool ConvertMethods(const std::string& zipPath, const std::string& outPath, const NameOptions& names,
                    Strength strength, bool quiet);

}  // namespace sfxmake
