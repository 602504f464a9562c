#include "finish/finished_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <zlib.h>

#include "io/bytes.h"
#include "io/temp_files.h"
#include "pe/config_block.h"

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

}  // namespace

void CompleteExtractorPart(std::vector<uint8_t>& image, const StubImage& stub, const std::vector<uint8_t>& strings,
                           const FinishedConfig& config) {
    const uint64_t stringsAt = image.size();
    const uint64_t firstRecord = stringsAt + strings.size();
    uint8_t* cfg = &image[stub.block];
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
    if (!config.selfCheck) return;
    uint64_t start = (config.sfxFlags & SFX_CRC_SKIPS_PE_HEADERS) ? uint64_t(stub.pe.peOffset) + kPeHeadersSize : 0;
    if (start > firstRecord) throw Failure(stub.what + ": PE headers reach past the archive");
    // The insert above may have moved the bytes.
    Put32(&image[stub.block] + kCfgStubCrc, SelfCheckCrc(image, start, firstRecord));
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

void WriteBesidePair(const std::string& output, const std::vector<uint8_t>& image, const Archive& archive,
                     const InputFile& in, const FileCheck& check) {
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
        OutputFile exe(exeAt);
        exe.Write(image);
        exe.Commit();
        OutputFile zip(zipAt);
        WriteArchive(archive, in, zip, 0);
        zipSize = zip.position();
        zip.Commit();
    }
    CheckBeforePlacing(check, exeAt, {{zipAt, zipPath}, {exeAt, output}}, output + " and " + zipPath, true);
    if (::rename(zipAt.c_str(), zipPath.c_str()) != 0) throw Failure("cannot write " + zipPath + ": " + std::strerror(errno));
    if (::rename(exeAt.c_str(), output.c_str()) != 0) throw Failure("cannot write " + output + ": " + std::strerror(errno));
    std::printf("%s: %zu entries, %zu bytes; the archive beside it: %s, %llu bytes\n", output.c_str(),
                archive.entries.size(), image.size(), zipPath.c_str(), static_cast<unsigned long long>(zipSize));
}

}  // namespace sfxmake
