// sfxmake build --icon and --version-info: the publisher's icon and version
// resource in the extractor's resources, which Explorer shows for the file;
// and what sfxmake info shows of them.
//
// The icon replaces the images of the stub's first icon group (RT_GROUP_ICON,
// the one Explorer takes for the file), under the group's own id and
// language: every image of the .ico becomes an RT_ICON resource, PNG images
// as they are. The version resource (RT_VERSION 1, language 0409) holds the
// fixed version numbers and one string table, 040904B0 (U.S. English,
// Unicode), with the texts given.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sfxmake {

struct BrandOptions {
    std::string icon;  // path of the .ico; empty: the stub's icon stays
    // --version-info KEY=VALUE, in the order given, each key at most once.
    std::vector<std::pair<std::string, std::string>> versionInfo;
    // --admin: the extractor's manifest asks for administrator rights
    // (requestedExecutionLevel requireAdministrator in place of asInvoker).
    bool admin = false;

    bool any() const { return !icon.empty() || !versionInfo.empty() || admin; }
};

// Takes one option of `sfxmake build` if it is --icon, --version-info
// (`value` fetches its value) or --admin; refuses an unknown key, a key given twice and
// a malformed version number. Returns false for any other option.
bool ParseBrandOption(const std::string& arg, BrandOptions& o, const std::function<std::string()>& value);
void HelpBrand();

// Reads the .ico and writes the icon and the version resource into the stub
// `image` (its resource section rewritten, see pe_resources.h), and with
// admin the manifest's execution level. A broken .ico fails naming the file
// and what is wrong with it; a manifest without the level asInvoker fails
// for --admin.
void ApplyBranding(std::vector<uint8_t>& image, const BrandOptions& o, const std::string& what);

// The lines sfxmake info shows for an image's resources, as (name, value):
// "icon" (the first group's images: size, colour depth, PNG or bitmap,
// bytes), then the version resource's fixed numbers and texts, or
// "versionInfo: none", then "executionLevel: requireAdministrator" where the
// manifest asks for administrator rights. Damage fails naming `what`.
std::vector<std::pair<std::string, std::string>> DescribeBranding(const std::vector<uint8_t>& image,
                                                                  const std::string& what);

}  // namespace sfxmake
