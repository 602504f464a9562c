// A small builder of hand-made ZIP byte streams for the extraction tests:
// local headers with any flags, method, sizes and names; stored or deflated
// data; traditional encryption; data descriptors; central and end records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Tests write entries with designated initializers that name only what a
// case needs; the other fields keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ztest {

inline constexpr uint16_t kNoon = 12 << 11;                          // 12:00:00
inline constexpr uint16_t kDate2020 = ((2020 - 1980) << 9) | (6 << 5) | 15;  // 2020-06-15

struct Entry {
    std::string name;
    std::string data;          // the plain content
    uint16_t method = 0;       // 0 stored, 8 Deflate; any other: data kept as it is
    uint16_t flags = 0;        // bits 0 and 3 are added for password and descriptor
    uint16_t time = kNoon;
    uint16_t date = kDate2020;
    std::string password;      // not empty: encrypted with this password
    bool descriptor = false;   // bit 3, and 16 descriptor bytes behind the data
    std::string extra;
    // Overrides of what the header would otherwise say.
    std::optional<std::string> payload;  // the entry's data bytes as stored
    std::optional<uint32_t> crc, compressedSize, uncompressedSize;
    std::optional<uint16_t> nameLength;
    // The Zip64 form: both header sizes 0xFFFFFFFF, the sizes in a Zip64
    // field (uncompressed, then compressed) ahead of the extra field, and
    // 64-bit sizes in the descriptor; the central record marks its sizes
    // and offset the same way.
    bool zip64 = false;
    std::optional<uint64_t> zip64UncompressedSize;  // what the Zip64 field says instead of the data's size
};

std::string Deflate(const std::string& data);          // raw Deflate (zlib)
uint32_t Crc32(const std::string& data);
// Traditional encryption of data behind a 12-byte header ending in checkByte.
std::string Encrypt(const std::string& password, uint8_t checkByte, const std::string& data);

// The local header signature, header, name, extra field, data and descriptor.
std::string LocalRecord(const Entry& e);
std::string CentralRecord(const Entry& e, uint32_t localOffset, const std::string& comment = "");
std::string EndRecord(uint16_t entries, uint32_t centralSize, uint32_t centralOffset,
                      const std::string& comment = "");
// A Zip64 extra field (0x0001) holding the given 64-bit values.
std::string Zip64Field(const std::vector<uint64_t>& values);
// The Zip64 end record (with `sector` as its extensible data) and its locator.
std::string Zip64EndRecord(uint64_t entries, uint64_t centralSize, uint64_t centralOffset,
                           const std::string& sector = "");
std::string Zip64Locator(uint64_t zip64EndOffset);
// A whole archive: local records, central directory, end record; with
// zip64End, the Zip64 end record and its locator ahead of the end record,
// whose fields then say 0xFFFF and 0xFFFFFFFF.
std::string Zip(const std::vector<Entry>& entries, bool withCentral = true, bool zip64End = false);

std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
std::string Le64(uint64_t v);

}  // namespace ztest
