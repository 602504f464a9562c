/*
 * Reads a PE32 image's resources into a three-level map tree, turns such a tree back into the
 * bytes of a resource section, and splices those bytes into the image in place of the old section.
 * ReadResources parses the headers, finds the section holding the resource directory and lets
 * TreeReader walk types, names and languages, copying each leaf's bytes. WriteResources first
 * checks that only the resource section and the base relocation section behind it would change or
 * move. It then calls EncodeResources with the section's unchanged RVA, rebuilds the file around
 * the new bytes and shifts the relocation section's header, directory and SizeOfImage by the
 * growth.
 */
#include "pe/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "io/bytes.h"
#include "pe/pe_image.h"

namespace sfxmake {

namespace {

// IMAGE_SCN_CNT_INITIALIZED_DATA; WriteResources adds the file growth to SizeOfInitializedData
// only when the resource section carries this flag.
constexpr uint32_t kInitializedData = 0x40;
// The high bit of a resource entry marks a subdirectory target, and for an entry's name field it
// marks a string offset rather than an id; both uses share this mask.
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kDataAlignment = 8;

struct Section {
    uint32_t header;  // file offset of the section header
    uint32_t vsize, va, rsize, rptr, flags;
    std::string name;
};

std::vector<Section> Sections(const std::vector<uint8_t>& image, const PeLayout& pe) {
    std::vector<Section> out;
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        uint32_t h = pe.sectionTable + i * kSectionHeaderSize;
        const uint8_t* s = &image[h];
        // Reads VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData and Characteristics
        // at their fixed header offsets.
        Section sec{h, LoadLe32(s + 8), LoadLe32(s + 12), LoadLe32(s + 16), LoadLe32(s + 20), LoadLe32(s + 36), {}};
        // A section name fills all 8 bytes without a terminator when it is 8 characters long, so
        // strnlen caps the read there.
        sec.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
        out.push_back(sec);
    }
    return out;
}

// Data directory `index` as (rva, size); (0, 0) when the header has none.
std::pair<uint32_t, uint32_t> Directory(const std::vector<uint8_t>& image, const PeLayout& pe, uint32_t index) {
    const uint8_t* o = &image[pe.optionalOffset];
    // The directory must exist on both counts: the optional header must be large enough to hold
    // it, and NumberOfRvaAndSizes must reach its index.
    if (pe.optionalSize < kOptDirectories + 8 * (index + 1) || LoadLe32(o + kOptRvaCount) <= index) return {0, 0};
    return {LoadLe32(o + kOptDirectories + 8 * index), LoadLe32(o + kOptDirectories + 8 * index + 4)};
}

// The section whose mapped range holds rva, or nullptr.
const Section* SectionAt(const std::vector<Section>& sections, uint32_t rva) {
    for (const auto& s : sections)
        if (rva >= s.va && uint64_t(rva) < uint64_t(s.va) + std::max(s.vsize, s.rsize)) return &s;
    return nullptr;
}

class TreeReader {
public:
    TreeReader(const std::vector<uint8_t>& image, const std::vector<Section>& sections, const Section& rsrc,
               uint32_t rsrcRva, const std::string& what)
        : image_(image), sections_(sections), what_(what) {
        // Offsets inside the tree are relative to the directory root, which need not sit at the
        // section's start. base_ is therefore the file offset of rsrcRva, and size_ counts the raw
        // bytes from there to the end of raw data, clipped to the file (0 if past it).
        uint32_t inSection = rsrcRva - rsrc.va;
        base_ = uint64_t(rsrc.rptr) + inSection;
        uint64_t end = std::min<uint64_t>(uint64_t(rsrc.rptr) + rsrc.rsize, image.size());
        size_ = end > base_ ? end - base_ : 0;
    }

    ResourceTree Read() {
        ResourceTree tree;
        // The root table is at offset 0 from base_. Types and names must point to subdirectories,
        // and languages to data entries, which Entries checks at level 2.
        for (auto& [type, names] : Entries(0, 0)) {
            ResourceNames& n = tree[type];
            for (auto& [name, langs] : Entries(Subdirectory(names), 1)) {
                ResourceLanguages& l = n[name];
                for (auto& [lang, data] : Entries(Subdirectory(langs), 2)) l[lang] = Data(data);
            }
        }
        return tree;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw Failure(what_ + ": damaged resource section: " + why);
    }

    const uint8_t* At(uint32_t offset, uint32_t count) const {
        // Every read within the tree goes through here, so an offset or length from a damaged
        // table fails instead of reading past the section's file bytes.
        if (uint64_t(offset) + count > size_) Fail("offset " + std::to_string(offset) + " lies outside the section");
        return &image_[size_t(base_ + offset)];
    }

    uint32_t Subdirectory(uint32_t target) const {
        if (!(target & kSubdirectory)) Fail("a type or name entry points to data instead of a table");
        return target & ~kSubdirectory;
    }

    // The entries of the table at `offset`, level 0 (types) to 2 (languages).
    std::vector<std::pair<ResourceKey, uint32_t>> Entries(uint32_t offset, int level) {
        // Each table may be read only once. A table reached twice, whether shared by two entries
        // or reached again through a loop, fails, so the walk always ends.
        if (!tables_.insert(offset).second) Fail("the table at offset " + std::to_string(offset) + " is used twice");
        const uint8_t* t = At(offset, 16);
        // An entry count is the sum of the named and id entry counts at bytes 12 and 14 of the
        // table header. With both at their 65535 maximum, count * 8 still fits in 32 bits.
        uint32_t count = uint32_t(LoadLe16(t + 12)) + LoadLe16(t + 14);
        const uint8_t* e = At(offset + 16, count * 8);
        std::vector<std::pair<ResourceKey, uint32_t>> out;
        std::set<ResourceKey> seen;
        for (uint32_t i = 0; i < count; ++i, e += 8) {
            uint32_t name = LoadLe32(e), target = LoadLe32(e + 4);
            ResourceKey key;
            if (name & kSubdirectory) {
                key.named = true;
                uint32_t at = name & ~kSubdirectory;
                // A named key points to a 16-bit length followed by that many UTF-16 units, both
                // checked against the section through At.
                uint32_t length = LoadLe16(At(at, 2));
                const uint8_t* chars = At(at + 2, length * 2);
                for (uint32_t c = 0; c < length; ++c) key.name.push_back(char16_t(LoadLe16(chars + 2 * c)));
            } else {
                if (name > 0xFFFF) Fail("an id above 65535");
                key.id = uint16_t(name);
            }
            // ResourceKey compares named keys by string and ids by number, so two entries with the
            // same key would collapse into one map slot; the reader refuses them instead.
            if (!seen.insert(key).second) Fail("a table lists the same name twice");
            if (level == 2 && (target & kSubdirectory)) Fail("a language entry points to a table instead of data");
            out.emplace_back(std::move(key), target);
        }
        return out;
    }

    ResourceData Data(uint32_t entry) {
        // Like tables, a data entry may be used by only one language entry.
        if (!entries_.insert(entry).second) Fail("the data entry at offset " + std::to_string(entry) + " is used twice");
        const uint8_t* d = At(entry, 16);
        uint32_t rva = LoadLe32(d), size = LoadLe32(d + 4);
        const Section* s = SectionAt(sections_, rva);
        // The data's RVA may lie in any section, not only the resource one. It must fit in that
        // section's raw data and in the file.
        if (!s || uint64_t(rva - s->va) + size > s->rsize || uint64_t(s->rptr) + (rva - s->va) + size > image_.size())
            Fail("resource data at address " + std::to_string(rva) + " (" + std::to_string(size) +
                 " bytes) lies outside the file");
        // Data entries side by side fit in the image; more means they share
        // bytes, which would multiply what is copied.
        copied_ += size;
        // The sum of all copied sizes cannot exceed the image size unless entries share bytes;
        // stopping at that bound limits how much a crafted tree can make the reader allocate.
        if (copied_ > image_.size()) Fail("the resources' data overlaps");
        size_t from = size_t(s->rptr) + (rva - s->va);
        // The field at byte 8 of a data entry is the code page; byte 12 is not read.
        return ResourceData{std::vector<uint8_t>(image_.begin() + from, image_.begin() + from + size), LoadLe32(d + 8)};
    }

    const std::vector<uint8_t>& image_;
    const std::vector<Section>& sections_;
    std::string what_;
    uint64_t base_ = 0;
    uint64_t size_ = 0;
    uint64_t copied_ = 0;
    std::set<uint32_t> tables_;
    std::set<uint32_t> entries_;
};

}  // namespace

ResourceTree ReadResources(const std::vector<uint8_t>& image, const std::string& what) {
    PeLayout pe = ParsePe(image, what);
    auto [rva, size] = Directory(image, pe, kDirResources);
    if (rva == 0) return {};
    std::vector<Section> sections = Sections(image, pe);
    const Section* rsrc = SectionAt(sections, rva);
    if (!rsrc) throw Failure(what + ": the resource directory lies in no section");
    return TreeReader(image, sections, *rsrc, rva, what).Read();
}

std::vector<uint8_t> EncodeResources(const ResourceTree& tree, uint32_t rva) {
    auto checkCount = [](size_t n) {
        // Each table header stores its named and id counts in 16 bits, so no level may have more
        // than 65535 entries.
        if (n > 0xFFFF) throw Failure("a resource table would list " + std::to_string(n) + " entries; 65535 fit");
    };
    // Offsets of every part, in the order of the layout.
    checkCount(tree.size());
    // The first pass only sizes the layout. For example, one id type with one id name, one
    // language and 10 data bytes gives 24 + 24 + 24 = 72 bytes of tables, 16 for the data entry
    // (88), no strings, 88 aligned to 8, then 10 bytes of data aligned up to 104.
    uint64_t size = 16 + 8 * uint64_t(tree.size());
    size_t leaves = 0;
    for (const auto& [type, names] : tree) {
        checkCount(names.size());
        size += 16 + 8 * uint64_t(names.size());
    }
    for (const auto& [type, names] : tree)
        for (const auto& [name, langs] : names) {
            checkCount(langs.size());
            size += 16 + 8 * uint64_t(langs.size());
            leaves += langs.size();
        }
    const uint64_t dataEntries = size;
    size += 16 * uint64_t(leaves);
    const uint64_t strings = size;
    auto nameSize = [](const ResourceKey& k) { return k.named ? 2 + 2 * uint64_t(k.name.size()) : 0; };
    for (const auto& [type, names] : tree) {
        size += nameSize(type);
        for (const auto& [name, langs] : names) {
            size += nameSize(name);
            for (const auto& l : langs) size += nameSize(l.first);
        }
    }
    size = AlignUp(size, kDataAlignment);
    const uint64_t data = size;
    for (const auto& [type, names] : tree)
        for (const auto& [name, langs] : names)
            for (const auto& l : langs) size = AlignUp(size + l.second.bytes.size(), kDataAlignment);
    // Adding rva keeps every data RVA written below, rva + dataAt, within 31 bits.
    if (size + rva > 0x7FFFFFFF) throw Failure("the resources would take " + std::to_string(size) + " bytes");

    std::vector<uint8_t> out(size_t(size), 0);
    uint32_t tableAt = 0, entryAt = uint32_t(dataEntries), stringAt = uint32_t(strings), dataAt = uint32_t(data);
    // Hands out the next table slot in layout order, writes only the two counts, and returns the
    // offset of its first entry. The other header fields stay zero from out's initialisation.
    auto table = [&](size_t named, size_t ids) {
        uint32_t at = tableAt;
        Put16(&out[at + 12], uint16_t(named));
        Put16(&out[at + 14], uint16_t(ids));
        tableAt += 16 + 8 * uint32_t(named + ids);
        return at + 16;
    };
    auto key = [&](uint32_t entry, const ResourceKey& k) {
        // For a named key, the entry holds the string's offset with the high bit set, and the
        // string is written at stringAt, which then advances.
        if (!k.named) return Put32(&out[entry], k.id);
        Put32(&out[entry], stringAt | kSubdirectory);
        Put16(&out[stringAt], uint16_t(k.name.size()));
        for (size_t c = 0; c < k.name.size(); ++c) Put16(&out[stringAt + 2 + 2 * c], uint16_t(k.name[c]));
        stringAt += 2 + 2 * uint32_t(k.name.size());
    };
    auto counts = [](const auto& map) {
        size_t named = size_t(std::count_if(map.begin(), map.end(), [](const auto& e) { return e.first.named; }));
        return std::pair<size_t, size_t>{named, map.size() - named};
    };

    // The root, then the types' tables, then the names' tables: the entries
    // of one table point to tables laid out in the same order.
    auto [rn, ri] = counts(tree);
    // All type tables are handed out in the first loop before any name table, matching the sizes
    // summed in the first pass. Each type entry records tableAt just before table() claims that
    // slot.
    uint32_t rootEntries = table(rn, ri);
    std::vector<uint32_t> typeEntries;
    uint32_t e = rootEntries;
    for (const auto& [type, names] : tree) {
        key(e, type);
        Put32(&out[e + 4], tableAt | kSubdirectory);
        auto [n, i] = counts(names);
        typeEntries.push_back(table(n, i));
        e += 8;
    }
    size_t t = 0;
    for (const auto& [type, names] : tree) {
        // typeEntries holds where each type's own table starts, so the name entries are filled in
        // the same map order the type tables were given out.
        uint32_t ne = typeEntries[t++];
        for (const auto& [name, langs] : names) {
            key(ne, name);
            Put32(&out[ne + 4], tableAt | kSubdirectory);
            auto [n, i] = counts(langs);
            uint32_t le = table(n, i);
            for (const auto& [lang, res] : langs) {
                key(le, lang);
                // A language entry points to its data entry as a section offset without the high
                // bit. The data entry itself holds an RVA, which is why the section's rva is
                // needed here.
                Put32(&out[le + 4], entryAt);
                Put32(&out[entryAt], uint32_t(rva + dataAt));
                Put32(&out[entryAt + 4], uint32_t(res.bytes.size()));
                Put32(&out[entryAt + 8], res.codePage);
                std::copy(res.bytes.begin(), res.bytes.end(), out.begin() + dataAt);
                dataAt = uint32_t(AlignUp(dataAt + res.bytes.size(), kDataAlignment));
                entryAt += 16;
                le += 8;
            }
            ne += 8;
        }
    }
    return out;
}

void WriteResources(std::vector<uint8_t>& image, const ResourceTree& tree, const std::string& what) {
    auto fail = [&](const std::string& why) { throw Failure("cannot rewrite the resources of " + what + ": " + why); };
    PeLayout pe = ParsePe(image, what);
    std::vector<Section> sections = Sections(image, pe);
    // The RVA must be exactly a section's start for the find below to succeed. An image without
    // resources (RVA 0) matches no section and fails.
    const uint32_t rsrcRva = Directory(image, pe, kDirResources).first;
    auto [relocRva, relocSize] = Directory(image, pe, kDirRelocations);
    if (Directory(image, pe, kDirSecurity).first != 0)
        fail("it carries a digital signature, which new resources would break; use an unsigned stub");
    auto rsrcIt = std::find_if(sections.begin(), sections.end(),
                               [&](const Section& s) { return rsrcRva != 0 && s.va == rsrcRva; });
    if (rsrcIt == sections.end()) fail("it has no resource section (no section starts at the resource directory)");
    const Section rsrc = *rsrcIt;
    // The section's bytes in the file reach to the file alignment (GNU ld
    // records the size of the data alone).
    if (rsrc.rptr % pe.fileAlignment || uint64_t(rsrc.rptr) + rsrc.rsize > image.size())
        fail("its resource section's file data is not aligned or lies outside the file");
    const uint64_t rsrcFileEnd =
        std::min<uint64_t>(AlignUp(uint64_t(rsrc.rptr) + rsrc.rsize, pe.fileAlignment), image.size());
    // oldRaw is the resource section's raw size rounded up to the file alignment. The padding up
    // to that point is replaced, not kept.
    const uint32_t oldRaw = uint32_t(rsrcFileEnd - rsrc.rptr);

    // What lies behind the resources, in the image and in the file, has to
    // move when they grow: only the base relocations may, since they hold
    // addresses of other sections and no address of their own.
    std::vector<size_t> moving;
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        if (s.header == rsrc.header) continue;
        // A section may be behind in address space, behind in the file, or both. Any such section
        // must hold the relocation directory and be behind in both whenever it has raw data, or
        // the image is refused.
        bool behind = s.va > rsrc.va;
        bool fileBehind = s.rsize != 0 && s.rptr >= rsrcFileEnd;
        if (s.rsize != 0 && s.rptr < rsrcFileEnd && uint64_t(s.rptr) + s.rsize > rsrc.rptr)
            fail("section " + s.name + " overlaps the resources in the file");
        if (!behind && !fileBehind) continue;
        // The relocation directory must fit within VirtualSize. A relocation section with
        // VirtualSize 0 therefore never qualifies to move.
        bool relocations = relocRva != 0 && relocRva >= s.va && uint64_t(relocRva) + relocSize <= uint64_t(s.va) + s.vsize;
        if (!relocations || !behind || (s.rsize != 0 && !fileBehind))
            fail("section " + s.name + " lies behind the resources and cannot be moved");
        moving.push_back(i);
    }
    auto inside = [](uint32_t rva, const Section& s) {
        return rva >= s.va && uint64_t(rva) < uint64_t(s.va) + std::max(s.vsize, s.rsize);
    };
    auto moves = [&](uint32_t rva) {
        return inside(rva, rsrc) ||
               std::any_of(moving.begin(), moving.end(), [&](size_t i) { return inside(rva, sections[i]); });
    };
    const uint8_t* opt = &image[pe.optionalOffset];
    uint32_t dirCount = pe.optionalSize >= kOptDirectories ? LoadLe32(opt + kOptRvaCount) : 0;
    for (uint32_t d = 0; d < dirCount && pe.optionalSize >= kOptDirectories + 8 * (d + 1); ++d) {
        uint32_t rva = LoadLe32(opt + kOptDirectories + 8 * d);
        // Data directories other than these three are not rewritten, so one pointing into the
        // bytes that change or move would be left stale.
        if (d != kDirResources && d != kDirRelocations && d != kDirSecurity && rva != 0 && moves(rva))
            fail("data directory " + std::to_string(d) + " points into the resources or the relocations");
    }
    // No relocation may patch bytes that are about to change or move.
    if (relocRva != 0) {
        const Section* s = SectionAt(sections, relocRva);
        uint64_t at = s ? uint64_t(s->rptr) + (relocRva - s->va) : 0;
        if (!s || relocRva - s->va + uint64_t(relocSize) > s->rsize || at + relocSize > image.size())
            fail("its base relocations lie outside the file");
        for (uint64_t block = at, end = at + relocSize; block + 8 <= end;) {
            uint32_t page = LoadLe32(&image[block]), blockSize = LoadLe32(&image[block + 4]);
            if (blockSize < 8 || block + blockSize > end) fail("its base relocations are damaged");
            for (uint64_t r = block + 8; r + 2 <= block + blockSize; r += 2) {
                uint16_t entry = LoadLe16(&image[r]);
                // Type 0 entries are padding and are skipped. Any other entry aimed at the
                // resources or a moving section would patch bytes that are replaced or relocated.
                if ((entry >> 12) != 0 && moves(page + (entry & 0xFFF)))
                    fail("a base relocation patches the resources or the relocations");
            }
            block += blockSize;
        }
    }

    std::vector<uint8_t> section = EncodeResources(tree, rsrc.va);
    // The raw size never shrinks, so fileDelta is never negative and the sections behind never
    // move backward in the file.
    const uint32_t newRaw = std::max<uint32_t>(oldRaw, uint32_t(AlignUp(section.size(), pe.fileAlignment)));
    const uint32_t fileDelta = newRaw - oldRaw;
    // Growth in the image counts only when the aligned end moves. For example, with alignment
    // 0x1000, VA 0x5000 and an old VirtualSize of 0x800, the old end is 0x6000. A new size of
    // 0x1200 ends at 0x7000, giving imageDelta 0x1000, while 0x900 gives 0.
    const uint64_t oldEnd = AlignUp(uint64_t(rsrc.va) + (rsrc.vsize ? rsrc.vsize : rsrc.rsize), pe.sectionAlignment);
    const uint64_t newEnd = AlignUp(uint64_t(rsrc.va) + section.size(), pe.sectionAlignment);
    const uint32_t imageDelta = uint32_t(newEnd > oldEnd ? newEnd - oldEnd : 0);
    if (uint64_t(pe.sizeOfImage) + imageDelta > 0x7FFFFFFF || image.size() + fileDelta > 0x7FFFFFFF)
        fail("the image would grow too large");

    std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rptr);
    out.insert(out.end(), section.begin(), section.end());
    // Zero padding fills the new section to newRaw. The rest of the file from the old aligned end
    // follows, including the relocation section's bytes and anything appended after the last
    // section.
    out.resize(size_t(rsrc.rptr) + newRaw, 0);
    out.insert(out.end(), image.begin() + rsrcFileEnd, image.end());

    // VirtualSize becomes the exact encoded size and SizeOfRawData the aligned one. VirtualAddress
    // and PointerToRawData stay, since the section keeps its place.
    Put32(&out[rsrc.header + 8], uint32_t(section.size()));
    Put32(&out[rsrc.header + 16], newRaw);
    for (size_t i : moving) {
        const Section& s = sections[i];
        Put32(&out[s.header + 12], s.va + imageDelta);
        if (s.rsize != 0) Put32(&out[s.header + 20], s.rptr + fileDelta);
    }
    uint8_t* o = &out[pe.optionalOffset];
    // Only the resource directory's size changes; its RVA still equals the unchanged section
    // start.
    Put32(o + kOptDirectories + 8 * kDirResources + 4, uint32_t(section.size()));
    if (relocRva != 0) Put32(o + kOptDirectories + 8 * kDirRelocations, relocRva + imageDelta);
    Put32(o + kOptSizeOfImage, pe.sizeOfImage + imageDelta);
    if (rsrc.flags & kInitializedData) Put32(o + kOptSizeOfInitializedData, LoadLe32(o + kOptSizeOfInitializedData) + fileDelta);
    // The checksum would no longer match the changed bytes, so it is cleared to 0.
    Put32(o + kOptCheckSum, 0);
    image = std::move(out);
}

}  // namespace sfxmake
