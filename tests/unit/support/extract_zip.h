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
// A whole archive: local records, central directory, end record.
std::string Zip(const std::vector<Entry>& entries, bool withCentral = true);

std::string Le16(uint16_t v);
std::string Le32(uint32_t v);

}  // namespace ztest
