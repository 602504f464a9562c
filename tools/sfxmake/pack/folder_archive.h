// Packs a folder into a ZIP archive, or packs the entries of an existing one
// again, with the strongest Deflate at hand (deflate_pack.h).
//
// The result depends on the input alone: names sorted byte by byte, times
// taken from the files (the DOS time, and the exact modification time in the
// NTFS and extended timestamp extra fields), nothing from the clock. Only
// what --password encrypts is random, as it must be: the AES salts, or the
// 12-byte headers of the traditional encryption.
#pragma once
#include <optional>
#include <string>

#include "pack/deflate_pack.h"
#include "zip/entry_names.h"
#include "pack/password_limits.h"

namespace sfxmake {

struct PackOptions {
    Strength strength = Strength::Default;
    std::optional<std::string> password;  // encrypts every file
    Encryption encryption = Encryption::Aes;  // how the password encrypts
    bool quiet = false;                   // no progress line
    NameOptions names;                    // how a .zip's names are read
};

// Writes the archive of `folder` to `zipPath`. Names are relative to the
// folder, with '/' between components; a name with bytes above 0x7F must be
// UTF-8 and is marked so (flag bit 11).
void PackFolder(const std::string& folder, const std::string& zipPath, const PackOptions& o);

// Writes `zipPath` to `outPath` with every stored or Deflate entry packed
// again where that comes out shorter; encrypted entries are copied as they
// are. Each entry's data is checked against its CRC-32 on the way. In a
// .zip of 4 GiB or more, entries of 16 MiB and more are packed piece by
// piece (PiecesFrom); entries kept as they are are copied piece by piece.
// Returns the number of entries that became shorter.
size_t RecompressArchive(const std::string& zipPath, const std::string& outPath, const PackOptions& o);

}  // namespace sfxmake
