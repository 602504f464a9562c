// Packs a folder into a ZIP archive with libzip: every file with Deflate,
// every folder as a folder entry, optionally every file encrypted with the
// traditional ZIP encryption.
#pragma once
#include <optional>
#include <string>

namespace sfxmake {

// Writes the archive of `folder` to `zipPath`. Names are relative to the
// folder, with '/' between components, and sorted so that the same tree
// always gives the same archive.
void PackFolder(const std::string& folder, const std::string& zipPath, const std::optional<std::string>& password);

}  // namespace sfxmake
