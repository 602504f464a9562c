#include "pe/pe_image.h"

#include <algorithm>
#include <cstring>

#include "io/bytes.h"

namespace sfxmake {

namespace {

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
}  // namespace

PeLayout ParsePe(const std::vector<uint8_t>& image, const std::string& what) {
    auto fail = [&](const std::string& why) { throw Failure(what + " is not a usable 32-bit Windows program: " + why); };
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') fail("no MZ header");
    PeLayout pe;
    pe.peOffset = LoadLe32(&image[60]);
    if (pe.peOffset > image.size() || image.size() - pe.peOffset < 24) fail("PE header outside the file");
    const uint8_t* p = &image[pe.peOffset];
    if (std::memcmp(p, "PE\0\0", 4) != 0) fail("no PE signature");
    if (LoadLe16(p + 4) != 0x14C) fail("not an i386 executable");
    pe.sectionCount = LoadLe16(p + 6);
    pe.optionalSize = LoadLe16(p + 20);
    pe.optionalOffset = pe.peOffset + 24;
    if (pe.optionalSize < kOptDirectories || image.size() - pe.optionalOffset < pe.optionalSize)
        fail("optional header truncated");
    const uint8_t* o = &image[pe.optionalOffset];
    if (LoadLe16(o) != 0x10B) fail("not a PE32 image");
    pe.entryPoint = LoadLe32(o + kOptEntryPoint);
    pe.imageBase = LoadLe32(o + kOptImageBase);
    pe.sectionAlignment = LoadLe32(o + kOptSectionAlignment);
    pe.fileAlignment = LoadLe32(o + kOptFileAlignment);
    pe.sizeOfImage = LoadLe32(o + kOptSizeOfImage);
    pe.sizeOfHeaders = LoadLe32(o + kOptSizeOfHeaders);
    if (!IsPowerOfTwo(pe.fileAlignment) || !IsPowerOfTwo(pe.sectionAlignment)) fail("bad alignment");
    pe.sectionTable = pe.optionalOffset + pe.optionalSize;
    if (uint64_t(pe.sectionTable) + uint64_t(pe.sectionCount) * kSectionHeaderSize > image.size())
        fail("section table truncated");
    return pe;
}

int64_t FileOffsetOfRva(const std::vector<uint8_t>& image, const PeLayout& pe, uint32_t rva, uint32_t length) {
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &image[pe.sectionTable + i * kSectionHeaderSize];
        uint32_t vsize = LoadLe32(s + 8), va = LoadLe32(s + 12), rsize = LoadLe32(s + 16), rptr = LoadLe32(s + 20);
        uint64_t mapped = std::min<uint64_t>(vsize ? vsize : rsize, rsize);
        if (rva < va || uint64_t(rva) + length > uint64_t(va) + mapped) continue;
        uint64_t at = uint64_t(rptr) + (rva - va);
        if (at + length > image.size()) return -1;
        return int64_t(at);
    }
    return -1;
}

std::vector<uint32_t> RelocatedTargets(const std::vector<uint8_t>& image, const PeLayout& pe, const std::string& what) {
    std::vector<uint32_t> targets;
    const uint8_t* o = &image[pe.optionalOffset];
    if (pe.optionalSize < kOptDirectories + 8 * (kDirRelocations + 1) || LoadLe32(o + kOptRvaCount) <= kDirRelocations)
        return targets;
    uint32_t tableRva = LoadLe32(o + kOptDirectories + 8 * kDirRelocations);
    uint32_t tableSize = LoadLe32(o + kOptDirectories + 8 * kDirRelocations + 4);
    if (tableSize == 0) return targets;
    int64_t table = FileOffsetOfRva(image, pe, tableRva, tableSize);
    if (table < 0)
        throw Failure(what + ": its base relocation table (" + std::to_string(tableSize) + " bytes at RVA " +
                      std::to_string(tableRva) + ") lies outside its sections");
    // Blocks of a page address, the block's size and 16-bit entries: the
    // type in the top 4 bits (3: a 32-bit address, 0: padding), the offset
    // in the page below.
    constexpr uint32_t kHighLow = 3;
    const uint8_t* p = &image[size_t(table)];
    uint32_t pos = 0;
    while (tableSize - pos >= 8) {
        uint32_t page = LoadLe32(p + pos), blockSize = LoadLe32(p + pos + 4);
        if (blockSize < 8 || blockSize > tableSize - pos)
            throw Failure(what + ": its base relocation table is damaged (a block of " + std::to_string(blockSize) +
                          " bytes at its byte " + std::to_string(pos) + ", with " + std::to_string(tableSize - pos) +
                          " left)");
        for (uint32_t e = pos + 8; e + 2 <= pos + blockSize; e += 2) {
            uint16_t entry = LoadLe16(p + e);
            if (entry >> 12 != kHighLow) continue;
            int64_t at = FileOffsetOfRva(image, pe, page + (entry & 0xFFF), 4);
            if (at < 0) continue;
            uint32_t address = LoadLe32(&image[size_t(at)]);
            if (address >= pe.imageBase) targets.push_back(address - pe.imageBase);
        }
        pos += blockSize;
    }
    return targets;
}

// The payload section holds the header strings and the archive. The loader
// maps a section's VirtualSize (rounded up to the section alignment), reading
// at most SizeOfRawData bytes of it from the file; so VirtualSize is set to
// the header strings' length alone, and the archive, however large, lies in
// the file without taking up the process's address space: the image grows by
// a single page. SizeOfRawData ends where the archive begins, at the last
// whole file-alignment block in front of it (often 0): the archive lies
// behind the last section's raw data, where archivers look for an archive
// appended to a program, so they open the file as the archive it carries
// rather than as a program's sections. PointerToRawData still names the
// payload's start, where sfxmake info finds the extractor's part ending.
// The section is read-only initialised data that no code refers to: the
// extractor reads the header strings from the file, not from its image.
void AddPayloadSection(std::vector<uint8_t>& image, const PeLayout& pe, uint32_t rawOffset,
                       uint32_t rawSize, uint32_t mappedSize, const std::string& what) {
    uint32_t tableEnd = pe.sectionTable + pe.sectionCount * kSectionHeaderSize;
    // The new header must fit in front of the first section's raw data and
    // inside the headers the loader reads, in bytes nothing else uses.
    uint32_t limit = pe.sizeOfHeaders;
    uint64_t imageEnd = 0;
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &image[pe.sectionTable + i * kSectionHeaderSize];
        uint32_t vsize = LoadLe32(s + 8), va = LoadLe32(s + 12), rsize = LoadLe32(s + 16), rptr = LoadLe32(s + 20);
        if (rsize != 0 && rptr != 0) limit = std::min(limit, rptr);
        imageEnd = std::max<uint64_t>(imageEnd, uint64_t(va) + AlignUp(vsize ? vsize : rsize, pe.sectionAlignment));
    }
    if (uint64_t(tableEnd) + kSectionHeaderSize > limit || uint64_t(tableEnd) + kSectionHeaderSize > image.size() ||
        !std::all_of(image.begin() + tableEnd, image.begin() + tableEnd + kSectionHeaderSize,
                     [](uint8_t b) { return b == 0; }))
        throw Failure(what + " has no room for one more section header (section table ends at " +
                      std::to_string(tableEnd) + ", first section data at " + std::to_string(limit) + ")");
    uint8_t* o = &image[pe.optionalOffset];
    if (pe.optionalSize >= kOptDirectories + 8 * (kDirSecurity + 1) && LoadLe32(o + kOptRvaCount) > kDirSecurity &&
        LoadLe32(o + kOptDirectories + 8 * kDirSecurity + 4) != 0)
        throw Failure(what + " carries a digital signature, which the appended archive would break; "
                      "use an unsigned stub and sign the finished file");

    uint64_t va = AlignUp(std::max<uint64_t>(imageEnd, pe.sizeOfImage), pe.sectionAlignment);
    uint64_t newImageSize = AlignUp(va + std::max<uint32_t>(mappedSize, 1), pe.sectionAlignment);
    if (newImageSize > 0x7FFFFFFF) throw Failure(what + ": image too large for one more section");

    uint8_t* s = &image[tableEnd];
    std::memcpy(s, kPayloadSectionName, 8);
    Put32(s + 8, mappedSize);
    Put32(s + 12, uint32_t(va));
    Put32(s + 16, rawSize);
    Put32(s + 20, rawOffset);
    // no relocations, no line numbers
    Put32(s + 36, 0x40000040);  // initialised data, readable
    Put16(&image[pe.peOffset + 6], uint16_t(pe.sectionCount + 1));
    Put32(o + kOptSizeOfImage, uint32_t(newImageSize));
    // The PE checksum is left 0 ("not computed"): it would have to cover the
    // whole file, stubCrc included, while stubCrc covers the checksum field;
    // only drivers and boot-time images need a real one.
    Put32(o + kOptCheckSum, 0);
}

}  // namespace sfxmake
