#include "finish/finished_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <optional>
#include <zlib.h>

#include "io/bytes.h"
#include "io/temp_files.h"
#include "pe/config_block.h"
#include "decode/sha256.h"

namespace sfxmake {

namespace {

// The CRC-32 of bytes [start, end) of the image, as the extractor's self
// check reads it, in pieces that zlib's 32-bit lengths take.
uint32_t SelfCheckCrc(const std::vector<uint8_t>& image, uint64_t start, uint64_t end) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint8_t* p = image.data() + start;
    for (uint64_t left = end - start; left > 0;) {
        uInt n = uInt(left > (1u << 30) ? (1u << 30) : left);
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return uint32_t(crc);
}

// stubCrc: the CRC-32 over what the self check covers, [start,
// firstRecordOffset) with stubCrc read as 0, from behind the PE headers with
// SFX_CRC_SKIPS_PE_HEADERS.
void PutSelfCheck(std::vector<uint8_t>& image, const StubImage& stub) {
    uint8_t* cfg = &image[stub.block];
    uint64_t firstRecord = LoadLe32(cfg + kCfgFirstRecordOffset);
    uint64_t start = (LoadLe32(cfg + kCfgSfxFlags) & SFX_CRC_SKIPS_PE_HEADERS) ? uint64_t(stub.pe.peOffset) + kPeHeadersSize : 0;
    if (start > firstRecord) throw Failure(stub.what + ": PE headers reach past the archive");
    Put32(cfg + kCfgStubCrc, 0);
    Put32(cfg + kCfgStubCrc, SelfCheckCrc(image, start, firstRecord));
}

}  // namespace

namespace {

// The slots each volume has, as the longest volume needs them: one for each
// piece, and one for the empty piece behind the last where a volume ends on
// a piece's end (the extractor reads there only then).
uint64_t DigestSlots(const std::vector<uint64_t>& volumeSizes) {
    uint64_t slots = 0;
    for (uint64_t v : volumeSizes) slots = std::max(slots, v ? v / kDigestPiece + 1 : 0);
    return slots;
}

}  // namespace

uint64_t DigestRecordSize(const std::vector<uint64_t>& volumeSizes) {
    return 8 + kSha256Size * volumeSizes.size() * DigestSlots(volumeSizes);
}

std::vector<uint8_t> DigestRecordOf(const std::vector<std::string>& paths) {
    std::vector<uint64_t> sizes;
    for (const std::string& p : paths) sizes.push_back(p.empty() ? 0 : InputFile(p).size());
    const uint64_t slots = DigestSlots(sizes);
    std::vector<uint8_t> record(size_t(DigestRecordSize(sizes)), 0);
    Put32(record.data(), uint32_t(paths.size()));
    Put32(record.data() + 4, uint32_t(slots));
    std::vector<uint8_t> piece(kDigestPiece);
    for (size_t v = 0; v < paths.size(); ++v) {
        if (paths[v].empty()) continue;
        InputFile f(paths[v]);
        uint8_t* slot = &record[size_t(8 + kSha256Size * v * slots)];
        // Every piece, then the empty one behind the last.
        for (uint64_t at = 0;; at += kDigestPiece, slot += kSha256Size) {
            size_t n = size_t(std::min<uint64_t>(kDigestPiece, f.size() - at));
            if (n) f.ReadAt(at, piece.data(), n, "archive");
            Sha256(piece.data(), uint32_t(n), slot);
            if (n < kDigestPiece) break;
        }
    }
    return record;
}

void SealDigests(std::vector<uint8_t>& image, const StubImage& stub, const std::vector<uint8_t>& record,
                 bool selfCheck) {
    const uint8_t* cfg = &image[stub.block];
    uint64_t at = LoadLe32(cfg + kCfgDigestsOffset);
    if (at == 0 || at + record.size() > LoadLe32(cfg + kCfgHeaderStringsOffset))
        throw Failure("internal: the digest record differs from its plan");
    std::copy(record.begin(), record.end(), image.begin() + ptrdiff_t(at));
    if (selfCheck) PutSelfCheck(image, stub);
}

void CompleteExtractorPart(std::vector<uint8_t>& image, const StubImage& stub, const std::vector<uint8_t>& strings,
                           const FinishedConfig& config) {
    const uint64_t digestsAt = image.size();
    const uint64_t stringsAt = digestsAt + config.digestsSize;
    const uint64_t firstRecord = stringsAt + strings.size();
    image.resize(size_t(stringsAt), 0);
    uint8_t* cfg = &image[stub.block];
    Put32(cfg + kCfgDigestsOffset, config.digestsSize ? uint32_t(digestsAt) : 0);
    Put32(cfg + kCfgStubCrc, 0);
    Put32(cfg + kCfgFirstRecordOffset, uint32_t(firstRecord));
    Put32(cfg + kCfgHeaderStringsOffset, uint32_t(stringsAt));
    Put32(cfg + kCfgEndRecordOffset, config.endRecordOffset);
    PutTotalSize(cfg, config.totalSize);
    Put32(cfg + kCfgSfxFlags, config.sfxFlags);
    Put16(cfg + kCfgCompleteMarker, config.complete ? 0xFFFF : 0);
    Put32(cfg + kCfgEntryPoint, stub.pe.entryPoint);
    image.insert(image.end(), strings.begin(), strings.end());

    // The self check covers [start, firstRecordOffset) with stubCrc read as
    // 0; everything inside that range is final by now.
    if (config.selfCheck) PutSelfCheck(image, stub);
}

void CheckBeforePlacing(const FileCheck& check, const std::string& staged,
                        const std::vector<std::pair<std::string, std::string>>& names, const std::string& shown,
                        bool several) {
    if (!check) return;
    std::string problem = check(staged);
    if (problem.empty()) return;
    for (const auto& [from, to] : names)
        for (size_t at; (at = problem.find(from)) != std::string::npos;) problem.replace(at, from.size(), to);
    throw Failure(shown + " would not pass sfxmake verify, so " + (several ? "they were" : "it was") +
                  " not written: " + problem);
}

std::string BesideArchiveName(const std::string& exePath) {
    // As the extractor forms it: the last component's last '.' and what
    // follows become ".ZIP"; a name without a '.' gets ".ZIP" appended.
    size_t slash = exePath.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = exePath.rfind('.');
    if (dot == std::string::npos || dot < start) dot = exePath.size();
    return exePath.substr(0, dot) + ".ZIP";
}

void WriteProgramFile(const std::string& output, const std::vector<uint8_t>& image, const Archive& archive,
                      const InputFile& in, uint64_t firstRecord, uint64_t size, const FileCheck& check) {
    OutputFile out(output);
    out.Write(image);
    WriteArchive(archive, in, out, firstRecord);
    if (out.position() != size) throw Failure("internal: archive size differs from its plan");
    CheckBeforePlacing(check, out.pendingPath(), {{out.pendingPath(), output}}, output, false);
    out.Commit();
    std::printf("%s: %zu entries, %llu bytes\n", output.c_str(), archive.entries.size(),
                static_cast<unsigned long long>(out.position()));
}

void WriteBesidePair(const std::string& output, std::vector<uint8_t> image, const StubImage& stub, bool selfCheck,
                     const Archive& archive, const InputFile& in, const FileCheck& check) {
    std::string zipPath = BesideArchiveName(output);
    // Whatever goes wrong, the folder and what is in it are removed.
    size_t slash = output.rfind('/');
    std::optional<std::string> made =
        MakeUniqueFolder((slash == std::string::npos ? std::string(".") : output.substr(0, slash)) + "/.sfxmake-");
    if (!made) throw Failure("cannot create a folder beside " + output + ": " + std::strerror(errno));
    StagingFolder pair(*made);
    auto place = [&](const std::string& finalPath) {
        size_t cut = finalPath.rfind('/');
        return pair.path() + "/" + (cut == std::string::npos ? finalPath : finalPath.substr(cut + 1));
    };
    std::string exeAt = place(output), zipAt = place(zipPath);
    uint64_t zipSize = 0;
    {
        OutputFile zip(zipAt);
        WriteArchive(archive, in, zip, 0);
        zipSize = zip.position();
        zip.Commit();
        SealDigests(image, stub, DigestRecordOf({zipAt}), selfCheck);
        OutputFile exe(exeAt);
        exe.Write(image);
        exe.Commit();
    }
    CheckBeforePlacing(check, exeAt, {{zipAt, zipPath}, {exeAt, output}}, output + " and " + zipPath, true);
    if (::rename(zipAt.c_str(), zipPath.c_str()) != 0) throw Failure("cannot write " + zipPath + ": " + std::strerror(errno));
    if (::rename(exeAt.c_str(), output.c_str()) != 0) throw Failure("cannot write " + output + ": " + std::strerror(errno));
    std::printf("%s: %zu entries, %zu bytes; the archive beside it: %s, %llu bytes\n", output.c_str(),
                archive.entries.size(), image.size(), zipPath.c_str(), static_cast<unsigned long long>(zipSize));
}

}  // namespace sfxmake
