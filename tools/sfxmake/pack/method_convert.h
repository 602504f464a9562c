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

struct ConvertOptions {
    NameOptions names;
    Strength strength = Strength::Default;
    bool quiet = false;
    // Converts an entry that declares or decodes to more than 1000 times
    // its compressed size, which is refused otherwise (a decompression bomb).
    bool allowExpansion = false;
};

// When the archive at zipPath holds entries of a convertible method, writes
// it to outPath with those entries decoded, checked against their CRC-32 and
// packed again (every other entry copied as it is), and returns true;
// otherwise writes nothing and returns false. An encrypted entry of such a
// method, damaged data, a CRC-32 that does not match or an expansion beyond
// the bound is refused (Failure naming the entry), as is a job the folder of
// outPath has no room for: before anything is written, by the sizes the
// entries declare. Decoded data goes from the decoder to the Deflate packer
// a piece at a time (below 16 MiB, whole in memory): memory stays flat
// whatever the size.
bool ConvertMethods(const std::string& zipPath, const std::string& outPath, const ConvertOptions& o);

}  // namespace sfxmake
