#include "finish/spanned_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "io/bytes.h"
#include "zip/entry_names.h"
#include "io/file_io.h"
#include "io/temp_files.h"
#include "pe/config_block.h"
#include "pe/pe_image.h"
#include "zip/zip_records.h"

namespace sfxmake {

namespace {

namespace fs = std::filesystem;

// The spanning signature that opens the data is the descriptor's signature.
constexpr uint32_t kSigSpan = kSigDescriptor;
constexpr uint64_t kMaxDisks = 0xFFFF;          // disk numbers are 16-bit
constexpr uint64_t kMaxVolumeFile = 0x7FFFFFFF;  // the extractor seeks with signed 32-bit offsets

// Where each part of an entry lies in the archive data (the bytes that are
// spread over the disks, from the spanning signature to the end record).
struct EntryPlan {
    uint64_t head;     // local header, name, extra field, encryption header
    uint64_t body;     // the rest of the compressed data
    uint64_t bodyEnd;  // followed by the data descriptor when there is one
    uint64_t central;  // its central directory record
};

struct Plan {
    std::vector<EntryPlan> entries;
    uint64_t end = 0;    // the end record
    uint64_t total = 0;  // length of the archive data
    // Positions at which a disk may end, as closed ranges [first, last].
    std::vector<std::pair<uint64_t, uint64_t>> cutRanges;
};

Plan PlanArchive(const Archive& a) {
    Plan p;
    uint64_t pos = 4;  // behind the spanning signature
    p.cutRanges.push_back({pos, pos});
    for (const auto& e : a.entries) {
        EntryPlan ep;
        uint64_t enc = e.EncryptionHeaderSize();
        ep.head = pos;
        ep.body = pos + LocalHeaderSize(e, e.name.size(), e.localExtra.size()) + enc;
        ep.bodyEnd = ep.body + (e.compressedSize - enc);
        pos = ep.bodyEnd + (e.HasDescriptor() ? e.DescriptorSize() : 0);
        p.cutRanges.push_back({ep.head, ep.head});
        // Data is cut anywhere, but a descriptor keeps at least the data's
        // last byte with it: its skip never leaves the volume it starts on.
        if (!e.HasDescriptor())
            p.cutRanges.push_back({ep.body, ep.bodyEnd});
        else if (ep.bodyEnd > ep.body)
            p.cutRanges.push_back({ep.body, ep.bodyEnd - 1});
        p.entries.push_back(ep);
    }
    for (size_t i = 0; i < a.entries.size(); ++i) {
        p.entries[i].central = pos;
        p.cutRanges.push_back({pos, pos});
        // Offsets inside a volume stay below 4 GiB: no Zip64 offset.
        pos += a.entries[i].CentralRecordSize(0);
    }
    p.end = pos;
    p.cutRanges.push_back({pos, pos});
    DirectoryEnd sizes;
    sizes.entries = a.entries.size();
    sizes.directorySize = pos - (a.entries.empty() ? pos : p.entries[0].central);
    p.total = pos + sizes.RecordsSize() + a.comment.size();
    std::sort(p.cutRanges.begin(), p.cutRanges.end());
    return p;
}

// The last position in (after, limit] at which a disk may end, or 0.
uint64_t LastCutAtOrBefore(const Plan& p, uint64_t after, uint64_t limit) {
    uint64_t best = 0;
    for (const auto& [first, last] : p.cutRanges) {
        if (first > limit) break;
        uint64_t c = std::min(last, limit);
        if (c > after) best = c;
    }
    return best;
}

// The name of whatever lies at a position of the archive data, for messages.
std::string WhatLiesAt(const Archive& a, const Plan& p, uint64_t pos) {
    for (size_t i = a.entries.size(); i-- > 0;) {
        if (pos >= p.entries[i].central) return "the central directory record of " + QuoteName(a.entries[i].name);
    }
    for (size_t i = a.entries.size(); i-- > 0;) {
        if (pos >= p.entries[i].head) return "the local header of " + QuoteName(a.entries[i].name);
    }
    return "the spanning signature";
}

// Disk ends: the archive data of disk k runs from ends[k-1] (0 for the
// first) up to ends[k]; the last end is the data's length.
std::vector<uint64_t> CutIntoDisks(const Archive& a, const Plan& p, const SpannedOptions& o, uint64_t firstCapacity) {
    std::vector<uint64_t> wanted;
    for (const auto& [name, offset] : o.cuts) {
        size_t i = 0;
        while (i < a.entries.size() && a.entries[i].name != name) ++i;
        if (i == a.entries.size()) throw UsageFailure("--cut-at: no entry named " + QuoteName(name));
        int64_t at = int64_t(p.entries[i].body) - int64_t(a.entries[i].EncryptionHeaderSize()) + offset;
        if (at <= 0 || uint64_t(at) >= p.total) throw UsageFailure("--cut-at " + name + ": outside the archive");
        wanted.push_back(uint64_t(at));
    }
    std::sort(wanted.begin(), wanted.end());

    std::vector<uint64_t> ends;
    uint64_t start = 0;
    size_t next = 0;
    while (true) {
        uint64_t capacity = ends.empty() ? firstCapacity : o.volumeSize;
        uint64_t limit = start + capacity;
        while (next < wanted.size() && wanted[next] <= start) ++next;
        bool asked = next < wanted.size() && wanted[next] <= limit;
        if (asked) limit = wanted[next++];
        if (!asked && limit >= p.total) {
            ends.push_back(p.total);
            return ends;
        }
        uint64_t cut = LastCutAtOrBefore(p, start, limit);
        if (cut == 0)
            throw Failure("--volume-size " + std::to_string(o.volumeSize) + " is too small: " +
                          WhatLiesAt(a, p, start) + " does not fit on disk " + std::to_string(ends.size() + 1) +
                          (ends.empty() ? " beside the extractor" : ""));
        ends.push_back(cut);
        if (ends.size() >= kMaxDisks)
            throw Failure("the set would take more than " + std::to_string(kMaxDisks) + " disks");
        start = cut;
    }
}

// The disk (counted from 0) and the offset inside that disk's volume file of
// a position of the archive data.
struct Located {
    uint32_t disk;
    uint64_t offset;
};
Located Locate(const std::vector<uint64_t>& ends, uint64_t firstBase, uint64_t pos) {
    uint32_t d = 0;
    while (d + 1 < ends.size() && pos >= ends[d]) ++d;
    return {d, d == 0 ? firstBase + pos : pos - ends[d - 1]};
}

// Writes the archive data over the disks' volume files, opening the next
// disk's file whenever the current disk is full.
class VolumeWriter {
public:
    VolumeWriter(std::vector<uint64_t> ends, std::function<std::unique_ptr<OutputFile>(size_t disk)> open)
        : ends_(std::move(ends)), open_(std::move(open)) {}

    void Write(const void* data, size_t n) {
        auto* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            size_t take = Room(n);
            out_->Write(p, take);
            p += take;
            n -= take;
            pos_ += take;
        }
    }
    void Write(const std::vector<uint8_t>& v) { Write(v.data(), v.size()); }
    void CopyFrom(const InputFile& in, uint64_t offset, uint64_t n) {
        while (n > 0) {
            size_t take = Room(n);
            out_->CopyFrom(in, offset, take);
            offset += take;
            n -= take;
            pos_ += take;
        }
    }
    void Finish() {
        if (!out_ || pos_ != ends_.back() || opened_ != ends_.size())
            throw Failure("internal: archive size differs from its plan");
        out_->Commit();
    }

private:
    // How many of `want` bytes go to the current disk; opens the next disk
    // when the current one is full.
    size_t Room(uint64_t want) {
        while (!out_ || pos_ == ends_[opened_ - 1]) {
            if (opened_ == ends_.size()) throw Failure("internal: archive longer than its plan");
            if (out_) out_->Commit();
            out_ = open_(opened_++);
        }
        return size_t(std::min<uint64_t>(want, ends_[opened_ - 1] - pos_));
    }

    std::vector<uint64_t> ends_;
    std::function<std::unique_ptr<OutputFile>(size_t)> open_;
    std::unique_ptr<OutputFile> out_;
    size_t opened_ = 0;
    uint64_t pos_ = 0;
};

// Writes `head` over the first bytes of the file at `path`.
void OverwriteHead(const std::string& path, const std::vector<uint8_t>& head) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    bool ok = f && std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) throw Failure("cannot write " + path);
}

std::string DiskLabel(size_t disk) {
    std::string number = std::to_string(disk);
    return "PKBACK# " + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    OutputFile f(path);
    f.Write(text.data(), text.size());
    f.Commit();
}

// Where disk 1's extractor puts its parts: the payload section at rawOffset
// holds the header strings (behind up to 7 zero bytes with ".EXE" volumes,
// see DiskOneExtractor) and with ".EXE" volumes the archive's first part.
struct DiskOneLayout {
    uint64_t rawOffset = 0;
    uint64_t firstRecord = 0;     // behind the header strings, without those zero bytes
    uint64_t alone = 0;           // the extractor's file with ".ZIP" volumes, padded to the file alignment
    uint64_t extractorBytes = 0;  // what disk 1 holds besides its archive part
};

// With ".EXE" volumes disk 1's file ends inside the archive. A signer pads
// a file with zero bytes to a multiple of 8 before it appends the
// certificate table, and the extractor ends disk 1's archive part where
// the table begins: padding there would be read as archive data. So up
// to 7 zero bytes go in front of the header strings instead, making the
// file's length a multiple of 8; room for them is kept on disk 1.
constexpr uint64_t kSignerAlignment = 8;

DiskOneLayout LayOutDiskOne(const SpannedOptions& o, const StubImage& stub, size_t stringsSize) {
    const uint32_t fa = stub.pe.fileAlignment;
    DiskOneLayout l;
    l.rawOffset = AlignUp(stub.bytes.size(), fa);
    l.firstRecord = l.rawOffset + stringsSize;
    l.alone = AlignUp(l.firstRecord, fa);
    l.extractorBytes = o.exeVolumes ? l.firstRecord + (kSignerAlignment - 1) : l.alone;
    if (l.extractorBytes >= o.volumeSize)
        throw Failure("--volume-size " + std::to_string(o.volumeSize) + " is too small: the extractor alone takes " +
                      std::to_string(l.extractorBytes) + " bytes of disk 1");
    return l;
}

// The extractor of disk 1: the stub with its payload section. With ".EXE"
// volumes the archive's first part (archiveOnDiskOne bytes) follows the
// header strings in the same file; with ".ZIP" volumes the file ends with
// the header strings, padded to the file alignment.
std::vector<uint8_t> DiskOneExtractor(const SpannedBuild& b, const StubImage& stub, const DiskOneLayout& l,
                                      uint64_t archiveOnDiskOne, const Archive& archive,
                                      const std::vector<uint8_t>& strings, uint64_t digestsSize) {
    const SpannedOptions& o = b.spanned;
    const uint32_t fa = stub.pe.fileAlignment;
    const uint64_t lead = o.exeVolumes ? AlignUp(l.firstRecord + archiveOnDiskOne, kSignerAlignment) -
                                             (l.firstRecord + archiveOnDiskOne)
                                       : 0;
    uint64_t payload = lead + digestsSize + strings.size();
    if (o.exeVolumes) payload += archiveOnDiskOne;
    // With ".EXE" volumes the section's raw data ends before the archive's
    // first part begins (pe_image.h); with ".ZIP" volumes the file holds no
    // archive and the section takes it all, padding included.
    uint64_t rawSize = o.exeVolumes ? AlignDown(lead + digestsSize + strings.size(), fa) : AlignUp(payload, fa);
    std::vector<uint8_t> exe = stub.bytes;
    exe.resize(size_t(l.rawOffset + lead), 0);
    AddPayloadSection(exe, stub.pe, uint32_t(l.rawOffset), uint32_t(rawSize),
                      uint32_t(lead + digestsSize + strings.size()), stub.what);

    FinishedConfig config;
    config.sfxFlags = b.flags | SFX_SPANNED | (o.exeVolumes ? SFX_EXE_VOLUMES : 0);
    config.complete = b.complete;
    config.selfCheck = b.selfCheck;
    config.totalSize = archive.totalUncompressed;
    config.endRecordOffset = 0;  // the end record lies on the last disk, which start-up does not read
    config.digestsSize = digestsSize;
    CompleteExtractorPart(exe, stub, strings, config);
    if (!o.exeVolumes) exe.resize(size_t(l.alone), 0);
    return exe;
}

// The archive data over the disks' volume files: the spanning signature, the
// local records, the central directory and the end records, each offset
// counted inside the volume file its record lies in (disk 1's from
// firstBase, where its archive part starts).
void WriteArchiveData(VolumeWriter& w, const Archive& archive, const InputFile& in, const Plan& plan,
                      const std::vector<uint64_t>& ends, uint64_t firstBase) {
    uint8_t sig[4];
    Put32(sig, kSigSpan);
    w.Write(sig, 4);
    for (const auto& e : archive.entries) WriteLocalRecord(w, e, in);
    std::vector<uint8_t> record;
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        const ArchiveEntry& e = archive.entries[i];
        Located local = Locate(ends, firstBase, plan.entries[i].head);
        record.clear();
        if (local.offset >= kZip64Marker) throw Failure("internal: a volume of 4 GiB or more");
        AppendCentralRecord(record, e, e.name, e.centralExtra, e.comment, uint16_t(local.disk), local.offset);
        w.Write(record);
    }
    Located cd = Locate(ends, firstBase, plan.entries.empty() ? plan.end : plan.entries[0].central);
    Located last = Locate(ends, firstBase, plan.end);
    DirectoryEnd end;
    for (const auto& ep : plan.entries)
        if (Locate(ends, firstBase, ep.central).disk == last.disk) ++end.entriesOnDisk;
    end.disk = uint32_t(last.disk);
    end.directoryDisk = uint32_t(cd.disk);
    end.entries = archive.entries.size();
    end.directorySize = plan.end - plan.entries[0].central;
    end.directoryOffset = cd.offset;
    record.clear();
    AppendEndRecords(record, end, archive.comment, last.offset);
    if (plan.end + record.size() != plan.total) throw Failure("internal: end records differ from their plan");
    w.Write(record);
    w.Finish();
}

}  // namespace

bool ParseSpannedOption(const std::string& arg, SpannedOptions& o, const std::function<std::string()>& value) {
    if (arg == "--spanned") {
        o.on = true;
    } else if (arg == "--exe-volumes") {
        o.exeVolumes = true;
    } else if (arg == "--volume-size") {
        std::string v = value();
        char* end = nullptr;
        unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        uint64_t unit = 1;
        if (end && (*end == 'k' || *end == 'K')) unit = 1024, ++end;
        if (v.empty() || v[0] == '-' || !end || *end || n == 0 || n > kMaxVolumeFile / unit)
            throw UsageFailure("--volume-size takes a number of bytes (or KiB with 'k'), not '" + v + "'");
        o.volumeSize = n * unit;
    } else if (arg == "--volume-name") {
        o.fileName = value();
        if (o.fileName.empty() || o.fileName.find_first_of("./\\:") != std::string::npos)
            throw UsageFailure("--volume-name takes a file name without extension, not '" + o.fileName + "'");
    } else if (arg == "--cut-at") {
        std::string v = value();
        size_t colon = v.rfind(':');
        char* end = nullptr;
        long long off = colon == std::string::npos ? 0 : std::strtoll(v.c_str() + colon + 1, &end, 10);
        if (colon == std::string::npos || colon == 0 || !end || *end || end == v.c_str() + colon + 1)
            throw UsageFailure("--cut-at takes ENTRY:OFFSET, not '" + v + "'");
        o.cuts.push_back({v.substr(0, colon), off});
    } else {
        return false;
    }
    return true;
}

void CheckSpannedOptions(const SpannedOptions& o) {
    if (!o.on) {
        if (o.exeVolumes || o.volumeSize || !o.cuts.empty() || o.fileName != "SETUP")
            throw UsageFailure("--exe-volumes, --volume-size and --volume-name need --spanned");
        return;
    }
    if (!o.volumeSize) throw UsageFailure("--spanned needs --volume-size N (the bytes one disk holds)");
}

void HelpSpanned() {
    std::printf(
        "\n"
        "spanned sets (sfxmake build --spanned --volume-size N -o DIR INPUT):\n"
        "  --spanned              write a set of disks: DIR/disk1, DIR/disk2, ... each\n"
        "                         with its volume file and a .windows-label file holding\n"
        "                         the label the disk must carry (PKBACK# 001, ...)\n"
        "  --volume-size N        bytes one disk holds (N or Nk); no disk's files take more\n"
        "  --exe-volumes          the archive starts behind the extractor in SETUP.EXE on\n"
        "                         disk 1, and later disks hold SETUP.EXE; without it\n"
        "                         every disk holds SETUP.ZIP, disk 1 beside SETUP.EXE\n"
        "  --volume-name NAME     the files' name instead of SETUP\n");
}

int WriteSpannedSet(const SpannedBuild& b, const StubImage& stub, const Archive& archive, const InputFile& in,
                    const std::vector<uint8_t>& strings) {
    const SpannedOptions& o = b.spanned;
    std::error_code ec;
    if (fs::exists(b.outputDir, ec) && (!fs::is_directory(b.outputDir, ec) || !fs::is_empty(b.outputDir, ec)))
        throw Failure(b.outputDir + " exists and is not an empty folder; the set is written into a new one");

    // Disk 1's extractor records the digests of the volumes outside it in
    // front of its header strings; the room they take on disk 1 decides
    // where the disks are cut, so the room grows until it holds them.
    Plan plan = PlanArchive(archive);
    uint64_t digestsSize = 0;
    DiskOneLayout diskOne;
    std::vector<uint64_t> ends;
    for (;;) {
        diskOne = LayOutDiskOne(o, stub, digestsSize + strings.size());
        ends = CutIntoDisks(archive, plan, o, o.volumeSize - diskOne.extractorBytes);
        std::vector<uint64_t> checked;
        for (size_t d = 0; d < ends.size(); ++d)
            checked.push_back(d == 0 ? (o.exeVolumes ? 0 : ends[0]) : ends[d] - ends[d - 1]);
        uint64_t need = DigestRecordSize(checked);
        if (need <= digestsSize) break;
        digestsSize = need;
    }
    std::vector<uint8_t> exe = DiskOneExtractor(b, stub, diskOne, ends[0], archive, strings, digestsSize);
    // With ".EXE" volumes disk 1's archive part starts behind the extractor
    // part in the same file.
    const uint64_t firstBase = o.exeVolumes ? exe.size() : 0;

    // The set is written into a folder beside the destination and renamed
    // onto it once whole; removed, with whatever is in it, when the build
    // fails.
    std::optional<std::string> made = MakeUniqueFolder(b.outputDir + ".partial-");
    if (!made) throw Failure("cannot create a folder beside " + b.outputDir);
    StagingFolder staging(*made);
    auto diskFolder = [&](size_t disk) { return staging.path() + "/disk" + std::to_string(disk + 1); };
    const std::string volumeFile = o.fileName + (o.exeVolumes ? ".EXE" : ".ZIP");
    for (size_t d = 0; d < ends.size(); ++d) {
        if (::mkdir(diskFolder(d).c_str(), 0777) != 0) throw Failure("cannot create " + diskFolder(d));
        WriteTextFile(diskFolder(d) + "/.windows-label", DiskLabel(d + 1));
    }
    VolumeWriter w(ends, [&](size_t disk) {
        auto f = std::make_unique<OutputFile>(diskFolder(disk) + "/" + volumeFile);
        if (disk == 0 && o.exeVolumes) f->Write(exe);
        return f;
    });
    WriteArchiveData(w, archive, in, plan, ends, firstBase);
    // The volumes as written give the digests; disk 1's extractor, with
    // ".EXE" volumes the head of disk 1's volume, is written with them.
    std::vector<std::string> volumes;
    for (size_t d = 0; d < ends.size(); ++d)
        volumes.push_back(d == 0 && o.exeVolumes ? std::string() : diskFolder(d) + "/" + volumeFile);
    SealDigests(exe, stub, DigestRecordOf(volumes), b.selfCheck);
    const std::string exePath = diskFolder(0) + "/" + o.fileName + ".EXE";
    if (o.exeVolumes) {
        OverwriteHead(exePath, exe);
    } else {
        OutputFile f(exePath);
        f.Write(exe);
        f.Commit();
    }

    CheckBeforePlacing(b.check, diskFolder(0) + "/" + o.fileName + ".EXE", {{staging.path(), b.outputDir}},
                       b.outputDir, false);
    if (fs::exists(b.outputDir, ec)) fs::remove(b.outputDir, ec);
    if (::rename(staging.path().c_str(), b.outputDir.c_str()) != 0) throw Failure("cannot create " + b.outputDir);
    staging.Keep();

    std::printf("%s: %zu entries on %zu disks of at most %llu bytes (%s volumes)\n", b.outputDir.c_str(),
                archive.entries.size(), ends.size(), static_cast<unsigned long long>(o.volumeSize),
                o.exeVolumes ? ".EXE" : ".ZIP");
    return int(ends.size());
}

}  // namespace sfxmake
