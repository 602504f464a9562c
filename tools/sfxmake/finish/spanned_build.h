// sfxmake build --spanned: a self-extractor whose archive spans several
// disks, written as one folder per disk (disk1, disk2, ...), each with its
// volume file and a ".windows-label" file holding the label the disk must
// carry ("PKBACK# 001" ...).
//
// Disk 1 holds the extractor, NAME.EXE. With ".EXE" volumes (--exe-volumes)
// the archive starts behind the extractor's header strings in that same file
// and every later disk holds NAME.EXE with the next part. With ".ZIP" volumes
// the archive's first part is NAME.ZIP beside the extractor on disk 1, and
// every later disk holds NAME.ZIP with the next part: the extractor asks for
// every volume by replacing its own file's extension, on the disk in the
// drive it was started from, so disk 1's volume is the NAME.ZIP on disk 1.
//
// The archive data begins with the spanning signature PK 07 08. A record
// signature never leaves its header: a local header, with its name, extra
// field and the encryption header (the traditional encryption's 12 bytes, an
// AES entry's salt and verifier), lies whole on one disk, and so do
// a data descriptor (with at least the last byte of the data in front of it),
// each central directory record and the end record. Entry data is cut
// anywhere. The central directory names each entry's disk (counted from 0)
// and its local header's offset inside that disk's volume file, and the end
// record the last disk, as spanned ZIP archives do.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "finish/finished_file.h"
#include "zip/archive_rewrite.h"

namespace sfxmake {

struct SpannedOptions {
    bool on = false;
    bool exeVolumes = false;
    uint64_t volumeSize = 0;          // bytes a disk holds
    std::string fileName = "SETUP";   // NAME of NAME.EXE / NAME.ZIP
    // Disk ends asked for exactly (hidden option --cut-at ENTRY:OFFSET):
    // a disk ends at the latest OFFSET bytes into ENTRY's compressed data
    // (negative: in front of it, inside its header), earlier when the volume
    // size or a header in the way demands.
    std::vector<std::pair<std::string, int64_t>> cuts;
};

// Takes one option of `sfxmake build` if it is a spanning one; `value`
// fetches the option's value. Returns false for any other option.
bool ParseSpannedOption(const std::string& arg, SpannedOptions& o, const std::function<std::string()>& value);
// Checks the spanning options against the rest of the command line.
void CheckSpannedOptions(const SpannedOptions& o);
void HelpSpanned();

struct SpannedBuild {
    SpannedOptions spanned;
    uint32_t flags = 0;
    bool selfCheck = true;
    bool complete = true;
    std::string outputDir;
    // Checks disk 1's file of the set as written (in a staging folder with
    // the set's layout) before the set takes its place: "" or the problem.
    FileCheck check;
};

// Writes the set into outputDir (which must not exist or be empty); returns
// the number of disks.
int WriteSpannedSet(const SpannedBuild& b, const StubImage& stub, const Archive& archive, const InputFile& in,
                    const std::vector<uint8_t>& strings);

}  // namespace sfxmake
