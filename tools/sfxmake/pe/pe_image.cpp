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
