// The compression methods the extractor reads, by their number in an entry's
// header: each with its name and how the extractor decodes it. The extractor
// decodes an entry's data as its method's row says (DecodeEntryData,
// extract/entry_io.cpp) and refuses a method without a row; sfxmake takes
// from here what the extractor reads (which entries it keeps as they are,
// and what it packs the others as). A method more is its decoder (decode/),
// its coding and row here, the coding's case in DecodeEntryData, and its
// tests.
//
// Also here: the AES wrapping around them, which sfxmake writes and the
// extractor reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

// How the extractor decodes a method's data: DecodeEntryData switches on it
// and runs the decoder (kCopy: each piece of the input goes to the output as
// it is; kInflate: Inflate). kNone: a method the extractor does not read.
enum class EntryCoding : uint8_t { kNone, kCopy, kInflate };

struct ZipMethod {
    uint16_t number;
    const char* name;  // as sfxmake's messages name it
    EntryCoding coding;
};

inline constexpr ZipMethod kExtractorMethods[] = {
    {kMethodStored, "stored", EntryCoding::kCopy},
    {kMethodDeflate, "Deflate", EntryCoding::kInflate},
};

// The row of a method number; none for a method the extractor does not read.
constexpr const ZipMethod* FindExtractorMethod(uint16_t number) {
    for (const ZipMethod& m : kExtractorMethods)
        if (m.number == number) return &m;
    return nullptr;
}

// The coding of a method number (kNone when the extractor does not read it),
// as a chain of compares with the rows' constants: the extractor keeps
// neither the table nor its names.
template <size_t... Row>
constexpr EntryCoding ExtractorCoding(uint16_t number, std::index_sequence<Row...>) {
    EntryCoding coding = EntryCoding::kNone;
    ((number == kExtractorMethods[Row].number ? void(coding = kExtractorMethods[Row].coding) : void()), ...);
    return coding;
}
constexpr EntryCoding ExtractorCoding(uint16_t number) {
    return ExtractorCoding(number, std::make_index_sequence<sizeof kExtractorMethods / sizeof *kExtractorMethods>());
}

// An AES-encrypted entry: method 99 in its header, and the AES extra field
// (a version, 1 or 2, the vendor "AE", the key strength, 1 to 3, and the
// method of the data inside, one of the rows above).
inline constexpr uint16_t kMethodAes = 99;
inline constexpr uint16_t kExtraAes = 0x9901;
