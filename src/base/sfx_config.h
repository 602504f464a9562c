// The 60-byte configuration block that the builder fills in inside the
// extractor's initialised data, and its flag bits.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct SfxConfig {
    uint8_t  sfxSignature[8];     // "TVQ" 0x01 "sfx" 0x02
    uint32_t stubCrc;             // CRC-32 of the extractor region; 0 = no self check
    uint32_t firstRecordOffset;   // file offset of the archive's first record
    uint32_t headerStringsOffset; // file offset of the header strings; 0 = none
    uint32_t endRecordOffset;     // file offset of the end record; 0 = no probe
    uint32_t totalSize;           // sum of all uncompressed sizes
    uint32_t sfxFlags;            // SFX_* bits
    uint32_t totalSizeHigh;       // the total's upper 32 bits; 0 in files of older builders
    uint8_t  reserved1[6];
    uint16_t completeMarker;      // 0 = the builder has not completed the file
    uint32_t digestsOffset;       // file offset of the archive's digest record; 0 = none
    uint8_t  reserved2[6];
    uint32_t entryPoint;          // AddressOfEntryPoint as the builder recorded it
    uint8_t  reserved3[2];
};
#pragma pack(pop)
static_assert(sizeof(SfxConfig) == 60, "SfxConfig is 60 bytes");

inline constexpr uint8_t kSfxSignature[8] = {'T', 'V', 'Q', 0x01, 's', 'f', 'x', 0x02};

// Byte offsets of the fields inside the block, for tools that patch a file.
inline constexpr uint32_t kCfgStubCrc = 8;
inline constexpr uint32_t kCfgFirstRecordOffset = 12;
inline constexpr uint32_t kCfgHeaderStringsOffset = 16;
inline constexpr uint32_t kCfgEndRecordOffset = 20;
inline constexpr uint32_t kCfgTotalSize = 24;
inline constexpr uint32_t kCfgSfxFlags = 28;
inline constexpr uint32_t kCfgTotalSizeHigh = 32;
inline constexpr uint32_t kCfgCompleteMarker = 42;
inline constexpr uint32_t kCfgDigestsOffset = 44;
inline constexpr uint32_t kCfgEntryPoint = 54;

inline constexpr uint32_t SFX_OVERWRITE_DEFAULT    = 0x2;
inline constexpr uint32_t SFX_CUSTOM_TITLE         = 0x10;
inline constexpr uint32_t SFX_ASK_PASSWORD         = 0x100;
inline constexpr uint32_t SFX_AUTO_UNZIP           = 0x200;
inline constexpr uint32_t SFX_CRC_SKIPS_PE_HEADERS = 0x800;
inline constexpr uint32_t SFX_SPANNED              = 0x1000;
inline constexpr uint32_t SFX_EXE_VOLUMES          = 0x8000;
inline constexpr uint32_t SFX_SETUP_TITLE          = 0x40000;
inline constexpr uint32_t SFX_STARTUP_QUERY        = 0x80000;
inline constexpr uint32_t SFX_STARTUP_OKCANCEL     = 0x100000;
// After a completed run, start the program of the sixth header string in the
// target folder (base/run_command.h).
inline constexpr uint32_t SFX_RUN_PROGRAM          = 0x200000;
// With SFX_RUN_PROGRAM: unpack unattended into a new folder under TEMP, wait
// for the program, delete the folder and exit with the program's exit code.
inline constexpr uint32_t SFX_RUN_IN_TEMP          = 0x400000;
// The archive is no part of this file: it is the file of the same name with
// ".ZIP" in the same folder, its first record at offset 0 (the archive
// beside the extractor, for payloads larger than a program file may be).
// firstRecordOffset still ends the region the self check covers;
// endRecordOffset is the end record's offset in the ".ZIP", 0 = no probe.
inline constexpr uint32_t SFX_ARCHIVE_BESIDE       = 0x800000;

// The sum of all uncompressed sizes, in 64 bits: an archive that unpacks to
// 4 GiB or more keeps the upper half of its total in the block's first
// reserved bytes, which builders before it left zero.
inline uint64_t TotalSize(const SfxConfig* cfg) {
    return cfg ? uint64_t(cfg->totalSizeHigh) << 32 | cfg->totalSize : 0;
}

// The digest record: what an archive outside the finished file must hold,
// byte for byte. A file built with the archive beside it (SFX_ARCHIVE_BESIDE)
// or as a spanned set keeps it in front of its header strings, inside the
// bytes the self check covers and a signature signs, and names it by
// digestsOffset (files of older builders hold 0 there and check nothing).
// A volume is cut into pieces of kDigestPiece bytes from its first byte,
// its last piece holding the rest, and the piece behind the last one is
// empty. The record, little-endian: the number of volumes V (1 beside the
// extractor; a spanned set's disks), the number of slots S each volume has,
// then V times S SHA-256 digests: slot k of volume v is the digest of its
// piece k, up to its last piece, or, for a volume that ends on a piece's
// end, up to the empty piece behind its last; the slots behind
// that, and all of those of a volume that is not checked (disk 1's ".EXE"
// volume, the extractor's own file), hold zeros.
inline constexpr uint32_t kDigestPiece = 1u << 20;

// Capacity of the header strings area that the reader accepts.
inline constexpr uint32_t kHeaderStringsMax = 1256;
