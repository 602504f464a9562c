// The last steps of every finished file, one program file, the --beside pair
// or disk 1 of a spanned set alike: the extractor part completed (header
// strings, configuration block, self check), then the check the written file
// must pass before it takes its name; and the writing of the first two.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "io/file_io.h"
#include "pe/pe_image.h"
#include "zip/archive_rewrite.h"

namespace sfxmake {

// What the builder has of the stub: its bytes as read (and branded), its PE
// layout and the offset of its configuration block.
struct StubImage {
    std::vector<uint8_t> bytes;
    PeLayout pe;
    size_t block = 0;
    std::string what;   // "stub PATH", for messages
};

// What the configuration block of a finished file says besides where the
// header strings and the archive begin.
struct FinishedConfig {
    uint32_t sfxFlags = 0;
    bool complete = true;          // else marked not completed: the file refuses to run
    bool selfCheck = true;         // else stubCrc stays 0: no self check
    uint64_t totalSize = 0;        // the entries' uncompressed sizes
    uint32_t endRecordOffset = 0;  // 0: start-up does not probe it
    // Bytes kept for the digest record in front of the header strings (0:
    // none, the archive lies inside the file); SealDigests fills them in.
    uint64_t digestsSize = 0;
};

// The digest record (base/sfx_config.h) of volumes of these sizes; a size of
// 0 stands for a volume that is not checked (disk 1's ".EXE" volume).
uint64_t DigestRecordSize(const std::vector<uint64_t>& volumeSizes);
// The record of the volume files at `paths`, read back as written; an empty
// path stands for a volume that is not checked.
std::vector<uint8_t> DigestRecordOf(const std::vector<std::string>& paths);
// Puts `record` into the room CompleteExtractorPart kept for it in `image`
// and computes stubCrc again (with selfCheck), as the record changes the
// bytes the self check covers.
void SealDigests(std::vector<uint8_t>& image, const StubImage& stub, const std::vector<uint8_t>& record,
                 bool selfCheck);

// Completes the extractor part `image`: the stub's bytes with the payload
// section header, up to where the header strings go. Appends the room for
// the digest record (config.digestsSize zero bytes) and the strings
// (the archive's first record follows them), fills in the configuration
// block, and with selfCheck computes stubCrc last, over everything the
// extractor's self check covers: up to the first record, from behind the PE
// headers with SFX_CRC_SKIPS_PE_HEADERS.
void CompleteExtractorPart(std::vector<uint8_t>& image, const StubImage& stub, const std::vector<uint8_t>& strings,
                           const FinishedConfig& config);

// The check a written file must pass before it takes its name: "" or the
// problem, which names the file by the path the check was given.
using FileCheck = std::function<std::string(const std::string& path)>;

// Runs `check` (when there is one) on `staged`, what was written under a
// name of its own, and fails when it finds a problem: "SHOWN would not pass
// sfxmake verify, so it was (they were) not written: PROBLEM", each staged
// path in the problem (the first of a pair in `names`) replaced by the one it
// was to take.
void CheckBeforePlacing(const FileCheck& check, const std::string& staged,
                        const std::vector<std::pair<std::string, std::string>>& names, const std::string& shown,
                        bool several);

// The archive file that goes beside a finished file built with --beside:
// its path with the last component's extension replaced by ".ZIP", as the
// extractor forms the name.
std::string BesideArchiveName(const std::string& exePath);

// Writes one program file: the completed extractor part `image`, then the
// archive from `in`, its first record at file offset firstRecord, `size`
// bytes in all. It takes the name `output` once it passes `check`.
void WriteProgramFile(const std::string& output, const std::vector<uint8_t>& image, const Archive& archive,
                      const InputFile& in, uint64_t firstRecord, uint64_t size, const FileCheck& check);

// Writes the pair of --beside: `image` (the completed extractor part, padded
// to its section's end) as `output` and the archive as its .ZIP beside it
// (BesideArchiveName). Both are written into a new folder beside `output`
// under their final names, so that the check finds the .ZIP as the extractor
// will, and are moved into place only once the pair passes it.
// The .ZIP is written first: its digest record is sealed into `image`
// (SealDigests) before the extractor is written.
void WriteBesidePair(const std::string& output, std::vector<uint8_t> image, const StubImage& stub, bool selfCheck,
                     const Archive& archive, const InputFile& in, const FileCheck& check);

}  // namespace sfxmake
