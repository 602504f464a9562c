// The resources of a PE32 image as a tree in memory (type, name, language),
// read from the image's resource section and written back as a new one.
//
// Layout of a section written here, at the section's start:
//   the directory tables: the root, then every type's table, then every
//     name's table, each followed by its entries;
//   the data entries (16 bytes each), in the order of the tree;
//   the names of named entries (a 16-bit length, then UTF-16 units);
//   the data of each resource, each starting on an 8-byte boundary.
// The section keeps its place; a resource section that grows pushes the
// base relocation section, the only one the stub has behind it, further
// along in the file and in the image.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sfxmake {

inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;

// A name or an id at one level of the tree. operator< is the order the
// loader's binary search expects in every directory: named entries first,
// by their UTF-16 units, then ids ascending.
struct ResourceKey {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;

    static ResourceKey Id(uint16_t id) { return ResourceKey{false, id, {}}; }
    bool operator<(const ResourceKey& o) const {
        if (named != o.named) return named;
        return named ? name < o.name : id < o.id;
    }
    bool operator==(const ResourceKey& o) const { return named == o.named && (named ? name == o.name : id == o.id); }
};

struct ResourceData {
    std::vector<uint8_t> bytes;
    uint32_t codePage = 0;
};

using ResourceLanguages = std::map<ResourceKey, ResourceData>;
using ResourceNames = std::map<ResourceKey, ResourceLanguages>;
using ResourceTree = std::map<ResourceKey, ResourceNames>;

// Reads the resource tree of `image`; an image without a resource directory
// gives an empty tree. A tree that is damaged, shares or loops its tables,
// or has data outside the file fails, naming `what`.
ResourceTree ReadResources(const std::vector<uint8_t>& image, const std::string& what);

// The section bytes for `tree` placed at relative virtual address `rva`.
std::vector<uint8_t> EncodeResources(const ResourceTree& tree, uint32_t rva);

// Replaces the image's resource section with `tree` (layout above) and
// updates what follows from its new size: the section header, the resource
// directory's size, the moved relocation section's header and directory,
// SizeOfImage, SizeOfInitializedData; the checksum is cleared. Fails, naming
// `what`, when the image is laid out so that the section cannot grow: another
// section than the relocations behind it, a directory or a relocation that
// points into what would move, a digital signature.
void WriteResources(std::vector<uint8_t>& image, const ResourceTree& tree, const std::string& what);

}  // namespace sfxmake
