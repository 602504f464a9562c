/*
 * Names ZIP compression methods by number and words the refusal for an entry the extractor cannot
 * read. A name is looked up first in the extractor's own table through FindExtractorMethod, so its
 * methods carry the names it uses, and the switch covers the rest. MethodRefusal builds its list
 * of readable methods row by row from kExtractorMethods, so that list follows the table.
 */
#include "zip/zip_methods.h"

namespace sfxmake {

const char* MethodName(uint16_t method) {
    if (const ZipMethod* m = FindExtractorMethod(method)) return m->name;
    switch (method) {
        case 1: return "Shrink";
        case 2: case 3: case 4: case 5: return "Reduce";
        case 6: return "Implode";
        case 7: return "Tokenize";
        case kMethodDeflate64: return "Deflate64";
        case 10: return "PKWARE DCL Implode";
        case kMethodBzip2: return "BZip2";
        case kMethodLzma: return "LZMA";
        case 16: return "IBM z/OS CMPSC";
        case 18: return "IBM TERSE";
        case 19: return "IBM LZ77";
        case 20: return "Zstandard (early method number)";
        case 94: return "MP3";
        case kMethodZstd: return "Zstandard";
        case kMethodXz: return "XZ";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        case kMethodAes: return "AES";
    }
    // An empty name makes MethodRefusal fall back to the bare number, as in "is compressed with
    // method 42".
    return "";
}

bool IsConvertibleMethod(uint16_t method) {
    return method == kMethodDeflate64 || method == kMethodBzip2 || method == kMethodLzma || method == kMethodZstd ||
           method == kMethodXz;
}

std::string MethodRefusal(uint16_t method) {
    std::string name = MethodName(method);
    // "stored (0) and Deflate (8)": the methods of the extractor's table.
    std::string reads;
    // Separator before each row: none before the first, " and " before the last, ", " between the
    // others; a one-row table gives just that row.
    const size_t rows = sizeof kExtractorMethods / sizeof *kExtractorMethods;
    for (size_t i = 0; i < rows; ++i)
        reads += std::string(i == 0 ? "" : i + 1 == rows ? " and " : ", ") + kExtractorMethods[i].name + " (" +
                 std::to_string(kExtractorMethods[i].number) + ")";
    return " is compressed with " + (name.empty() ? "method " + std::to_string(method)
                                                  : name + " (method " + std::to_string(method) + ")") +
           "; the extractor reads only " + reads + " entries, and sfxmake converts only Deflate64, "
           "BZip2, LZMA, Zstandard and XZ";
}

}  // namespace sfxmake
