// The extractor's configuration block and header strings as the builder
// writes them and the inspector reads them back.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "io/bytes.h"

namespace sfxmake {

class InputFile;

// The file offset of the configuration block the extractor links, in the
// program file `image` (a stub, or a finished file's part in front of its
// payload section). The extractor reads the block at the address its code
// holds, which the base relocations list: the one relocated address whose
// bytes, found through the section table, start with the block's signature.
// Fails naming `what` when there is none, when two different ones are, or
// when the block runs past the end of its section's data.
size_t LinkedConfigBlock(const std::vector<uint8_t>& image, const std::string& what);

// Offset of an occurrence of the block's signature in `data` other than the
// one at `block`, or -1.
int64_t OtherSignature(const uint8_t* data, size_t size, size_t block);

// The extractor's part of a finished file, in front of its payload section
// (the whole file when it has none): the stub's sections, its code, its
// relocations, its resources and the block.
std::vector<uint8_t> ExtractorPart(const InputFile& in);

// The configuration block of a finished file, as its extractor runs with
// it, and its offset in the file. A file whose self check covers another
// copy of the signature (the bytes up to firstRecordOffset) is refused as
// the extractor refuses it, header corrupt: a reader taking that copy would
// show another archive than the one the program unpacks. A file that is no
// 32-bit Windows program fails as no self-extractor; one whose block cannot
// be placed, or that holds a second signature, fails with HeaderCorrupt.
// The refusal of a program file whose block the extractor could not run
// with as sfxmake finds it: verify and extract report it as the extractor's
// own check does, header corrupt.
struct HeaderCorrupt : Failure {
    using Failure::Failure;
};
struct FileConfig {
    SfxConfig cfg;
    uint64_t offset = 0;
};
FileConfig ReadLinkedConfig(const InputFile& in);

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
