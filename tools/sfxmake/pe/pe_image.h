// The extractor stub as a PE32 image: the header fields the builder reads and
// the one section it appends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sfxmake {

// Offsets inside the PE32 optional header, and the layout around it, as the
// builder's PE readers and writers use them.
inline constexpr uint32_t kOptSizeOfInitializedData = 8;
inline constexpr uint32_t kOptEntryPoint = 16;
inline constexpr uint32_t kOptImageBase = 28;
inline constexpr uint32_t kOptSectionAlignment = 32;
inline constexpr uint32_t kOptFileAlignment = 36;
inline constexpr uint32_t kOptSizeOfImage = 56;
inline constexpr uint32_t kOptSizeOfHeaders = 60;
inline constexpr uint32_t kOptCheckSum = 64;
inline constexpr uint32_t kOptRvaCount = 92;
inline constexpr uint32_t kOptDirectories = 96;   // 8 bytes each: address, size
inline constexpr uint32_t kDirResources = 2;
inline constexpr uint32_t kDirSecurity = 4;
inline constexpr uint32_t kDirRelocations = 5;
inline constexpr uint32_t kSectionHeaderSize = 40;

struct PeLayout {
    uint32_t peOffset = 0;          // e_lfanew: file offset of "PE\0\0"
    uint32_t optionalOffset = 0;    // file offset of the optional header
    uint16_t optionalSize = 0;
    uint32_t sectionTable = 0;      // file offset of the first section header
    uint16_t sectionCount = 0;
    uint32_t entryPoint = 0;        // AddressOfEntryPoint
    uint32_t imageBase = 0;         // the address the image is linked for
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
};

// Reads the headers of a 32-bit Windows executable; anything else (not MZ,
// not PE, not i386, not PE32, truncated headers) fails naming `what`.
PeLayout ParsePe(const std::vector<uint8_t>& image, const std::string& what);

// The file offset of the `length` bytes at relative virtual address `rva`:
// they must lie in one section, inside both the part the loader maps
// (VirtualSize, or SizeOfRawData where that is 0) and the part it reads
// from the file (SizeOfRawData), and inside `image`. -1 when they do not.
int64_t FileOffsetOfRva(const std::vector<uint8_t>& image, const PeLayout& pe, uint32_t rva, uint32_t length);

// The targets of the image's base relocations of 32-bit addresses: each
// absolute address its code and data hold, less the image base, in the
// order listed. An image without a relocation table lists none; a table
// outside the sections or with a block running past its end fails naming
// `what`.
std::vector<uint32_t> RelocatedTargets(const std::vector<uint8_t>& image, const PeLayout& pe, const std::string& what);

inline constexpr char kPayloadSectionName[9] = "_korvel_";

// The PE signature, the file header and the optional header with its 16
// directories (4 + 20 + 224 bytes) behind e_lfanew: what the self check
// leaves out with SFX_CRC_SKIPS_PE_HEADERS (the extractor's start-up skips
// the same kPeHeadersSize).
inline constexpr uint32_t kPeHeadersSize = 248;

// Appends the payload section header to `image` (the stub's bytes, headers
// already parsed into `pe`). The section's raw data starts at rawOffset and
// is rawSize bytes (a multiple of the file alignment); mappedSize is the part
// the loader maps. Fails clearly when the header table has no room.
void AddPayloadSection(std::vector<uint8_t>& image, const PeLayout& pe, uint32_t rawOffset,
                       uint32_t rawSize, uint32_t mappedSize, const std::string& what);

}  // namespace sfxmake
