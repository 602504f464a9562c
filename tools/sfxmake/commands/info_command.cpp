// sfxmake info: the configuration block and header strings of a finished
// file, one "name: value" a line.
#include "commands/info_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pe/branding.h"
#include "base/pe_signature.h"
#include "io/bytes.h"
#include "finish/finished_file.h"
#include "pe/config_block.h"
#include "io/file_io.h"
#include "pe/pe_image.h"

namespace sfxmake {

namespace {

// Strings are shown on one line each: backslash, control bytes and bytes
// above 0x7E as C escapes, so a line break in a message reads as \n.
std::string Escape(const std::string& s) {
    // Each byte is judged unsigned, so UTF-8 text is escaped byte by byte: "é" stored as 0xC3 0xA9
    // shows as \xC3\xA9, and "a\tb" followed by byte 0x01 shows as a\tb\x01.
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c > 0x7E) {
            char buf[8];
            // "\x" plus two hex digits is four characters and the NUL, well inside the 8-byte
            // buffer.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// "yes (N bytes)" when the file carries an Authenticode signature, as the
// extractor finds it in the PE headers; "none" when it does not.
std::string SignatureLine(const InputFile& in) {
    uint8_t head[kPeHeadSize];
    // Only the head is read, capped at kPeHeadSize; a shorter file is read whole, so n never
    // exceeds the array and fits the uint32_t below.
    size_t n = size_t(std::min<uint64_t>(in.size(), kPeHeadSize));
    in.ReadAt(0, head, n, "PE headers");
    PeSignature sig;
    if (!FindPeSignature(head, uint32_t(n), sig)) return "none";
    std::string size = std::to_string(sig.tableSize) + " bytes";
    // The end is summed in 64 bits so it cannot wrap: tableAt 0xFFFFFF00 with tableSize 0x200
    // would give 0x100 in 32 bits and pass.
    if (uint64_t(sig.tableAt) + sig.tableSize > in.size())
        return "broken (the certificate table, " + size + " at offset " + std::to_string(sig.tableAt) +
               ", lies beyond the file's end)";
    return "yes (" + size + ")";
}

}  // namespace

void HelpInfo() {
    std::printf(
        "usage: sfxmake info FILE\n"
        "\n"
        "Shows the configuration block (stubCrc, firstRecordOffset, headerStringsOffset,\n"
        "endRecordOffset, totalSize, sfxFlags, completeMarker, entryPoint) and the five\n"
        "header strings (folder, reserved, message, title, info, and run when the file\n"
        "runs a program after unpacking) of a self-extractor, whether it carries a\n"
        "signature (Authenticode, the size of its certificates), then its icon (each\n"
        "image: size, bits per pixel, PNG or bitmap, bytes) and its version resource\n"
        "(fixedFileVersion, fixedProductVersion and the texts, as CompanyName: TEXT),\n"
        "or 'versionInfo: none'. A file built with --beside shows the .ZIP it reads\n"
        "its archive from as 'archive: beside, in NAME.ZIP'; one that records the\n"
        "digests of an archive outside it (--beside, a spanned set) shows where\n"
        "('digestsOffset: N', the pieces' size, the volumes and their slots).\n");
}

int RunInfo(int argc, char** argv) {
    // Exactly one operand, and it may not start with '-': "--x" or a file named "-a" is refused as
    // a usage failure, which main turns into exit code 2.
    if (argc != 1 || argv[0][0] == '-') throw UsageFailure("give exactly one FILE");
    InputFile in(argv[0]);
    FileConfig config = ReadLinkedConfig(in);
    uint8_t b[sizeof(SfxConfig)];
    // The block is read as bytes at fixed offsets with little-endian loads, so the printed values
    // do not depend on the struct's layout in memory or on the host's byte order.
    std::memcpy(b, &config.cfg, sizeof b);
    uint32_t first = LoadLe32(b + kCfgFirstRecordOffset), strings = LoadLe32(b + kCfgHeaderStringsOffset);
    uint32_t flags = LoadLe32(b + kCfgSfxFlags);
    std::printf("stubCrc: 0x%08X\n", LoadLe32(b + kCfgStubCrc));
    std::printf("firstRecordOffset: %u\n", first);
    std::printf("headerStringsOffset: %u\n", strings);
    std::printf("endRecordOffset: %u\n", LoadLe32(b + kCfgEndRecordOffset));
    // With the upper half a total of 4 GiB or more keeps in totalSizeHigh.
    std::printf("totalSize: %llu\n", static_cast<unsigned long long>(uint64_t(LoadLe32(b + kCfgTotalSizeHigh)) << 32 |
                                                                      LoadLe32(b + kCfgTotalSize)));
    std::printf("sfxFlags: 0x%08X %s\n", flags, FlagNames(flags).c_str());
    std::printf("completeMarker: 0x%04X\n", LoadLe16(b + kCfgCompleteMarker));
    std::printf("entryPoint: 0x%08X\n", LoadLe32(b + kCfgEntryPoint));
    std::printf("signature: %s\n", SignatureLine(in).c_str());
    if (flags & SFX_ARCHIVE_BESIDE) std::printf("archive: beside, in %s\n", BesideArchiveName(in.path()).c_str());
    // The digest record of the archive outside the file: its place, its
    // volumes and the slots of each (base/sfx_config.h).
    if (uint32_t digests = LoadLe32(b + kCfgDigestsOffset)) {
        // The counts start at zero, so a record whose 8 bytes do not fit within the file prints 0
        // volumes and 0 slots instead of unread memory.
        uint8_t counts[8] = {};
        if (digests + 8 <= in.size()) in.ReadAt(digests, counts, 8, "digest record");
        // The record's first four bytes hold the volume count, the next four the slots per volume.
        std::printf("digestsOffset: %u (SHA-256 of every %u KiB: %u volume(s), %u slot(s) each)\n", digests,
                    kDigestPiece / 1024, LoadLe32(counts), LoadLe32(counts + 4));
    }

    // When headerStringsOffset is 0 or a check below fails, hs is never decoded, and the five
    // lines still print from the HeaderStrings as constructed.
    HeaderStrings hs;
    std::string problem;
    if (strings != 0) {
        // This test comes first so that first - strings below cannot underflow.
        if (first < strings) {
            problem = "the header strings end before they begin (firstRecordOffset < headerStringsOffset)";
        } else if (first - strings > kHeaderStringsMax) {
            problem = "the header strings area is " + std::to_string(first - strings) +
                      " bytes long; the extractor reads at most " + std::to_string(kHeaderStringsMax);
        } else if (first > in.size()) {
            problem = "the header strings area runs past the end of the file";
        } else {
            bool complete = false;
            hs = DecodeHeaderStrings(in.ReadAt(strings, first - strings, "header strings"), complete);
            if (!complete) problem = "the header strings area ends before its fifth string does";
        }
    }
    std::printf("folder: %s\n", Escape(hs.folder).c_str());
    std::printf("reserved: %s\n", Escape(hs.reserved).c_str());
    std::printf("message: %s\n", Escape(hs.message).c_str());
    std::printf("title: %s\n", Escape(hs.title).c_str());
    std::printf("info: %s\n", Escape(hs.info).c_str());
    if (flags & SFX_RUN_PROGRAM) std::printf("run: %s\n", Escape(hs.run).c_str());
    // The icon and version: damage there is reported after the rest.
    std::vector<std::pair<std::string, std::string>> branding;
    std::string brandingProblem;
    try {
        // A damaged icon or version must not hide the lines above, so its failure is held back
        // until everything has printed.
        branding = DescribeBranding(ExtractorPart(in), in.path());
    } catch (const Failure& f) {
        brandingProblem = f.what();
    }
    for (const auto& [name, value] : branding) std::printf("%s: %s\n", Escape(name).c_str(), Escape(value).c_str());
    // The header strings problem is thrown before the branding one, so when both fail only it is
    // reported; main prints it as an error with exit code 1.
    if (!problem.empty()) throw Failure(in.path() + ": " + problem);
    if (!brandingProblem.empty()) throw Failure(brandingProblem);
    return 0;
}

}  // namespace sfxmake
