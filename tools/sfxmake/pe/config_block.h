// The extractor's configuration block and header strings as the builder
// writes them and the inspector reads them back.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/sfx_config.h"

namespace sfxmake {

// Offset of the configuration block in `data` (its 8-byte signature), or -1.
int64_t FindConfigBlock(const uint8_t* data, size_t size);

// The header strings in their order in the file: five, and a sixth, the
// command to run after unpacking, only in a file that has one.
struct HeaderStrings {
    std::string folder;
    std::string reserved;
    std::string message;
    std::string title;
    std::string info;
    std::string run;
};

// Checks each string against the extractor's buffers and the area against
// its reader's; fails with a message naming the option.
void CheckHeaderStrings(const HeaderStrings& hs);
std::vector<uint8_t> EncodeHeaderStrings(const HeaderStrings& hs);
// Splits an area into its strings; strings missing at the area's end are
// empty, and `complete` tells whether all five NULs were there. The sixth
// is read when the area holds more.
HeaderStrings DecodeHeaderStrings(const std::vector<uint8_t>& area, bool& complete);

// Checks a --run command line against the archive's entry names (as
// stored, '/' separated): the program must be one of its files. Fails with
// the reason.
void CheckRunCommand(const std::string& command, const std::vector<std::string>& entryNames);

// Writes the sum of the uncompressed sizes into the block at cfg: the lower
// 32 bits into totalSize, the upper into totalSizeHigh (0 below 4 GiB, as
// every older file has it).
void PutTotalSize(uint8_t* cfg, uint64_t total);

// "SFX_AUTO_UNZIP|SFX_SPANNED|0x4"; "none" for 0.
std::string FlagNames(uint32_t flags);

}  // namespace sfxmake
