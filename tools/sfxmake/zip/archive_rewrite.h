// Reads any single-file ZIP archive through its central directory and writes
// it again in the form the extractor walks: local records one behind the
// other (header, name, extra field, data, data descriptor when flag bit 3 is
// set), then the central directory, then the end records, with Zip64 records
// where sizes, offsets or the count need them, and
// sizes and CRC-32 filled into every local header and every offset absolute
// in the finished file. Compressed data is copied unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zip/entry_names.h"
#include "io/file_io.h"
#include "zip/zip_records.h"

namespace sfxmake {

// The central record's fields; flags, time and date are the local header's.
struct ArchiveEntry : CentralFields {
    std::string name;               // as stored in the central directory
    std::vector<uint8_t> localExtra;
    std::vector<uint8_t> centralExtra;
    std::vector<uint8_t> comment;
    uint64_t dataOffset = 0;        // in the input file

    uint64_t LocalRecordSize() const;
    // With its local header at localOffset (a Zip64 offset past 4 GiB - 1).
    uint64_t CentralRecordSize(uint64_t localOffset) const;
    // The bytes at the start of an encrypted entry's data in front of the
    // encrypted contents: the traditional encryption's 12-byte header, or an
    // AES entry's salt and verifier; 0 for an entry not encrypted.
    uint64_t EncryptionHeaderSize() const;
};

struct Archive {
    std::vector<ArchiveEntry> entries;
    std::vector<uint8_t> comment;
    uint64_t totalUncompressed = 0;
    bool anyEncrypted = false;
    bool anyAes = false;  // entries in the AES form (method 99)
    // What the reading changed that the user should hear of: entries dropped
    // for a later one of the same name, names kept as stored.
    std::vector<std::string> notes;
};

// Reads and checks the archive; refuses (Failure naming the entry) whatever
// the extractor cannot read. Names are stored as Windows tools show them
// (entry_names.h: ResolveName), flag bit 11 set for UTF-8; an entry with no
// trailing separator whose DOS attributes say folder (0x10) and whose size is
// 0 becomes a folder entry; of names Windows takes for the same file the
// later entry stays (FindNameClashes), which `notes` tells.
// With `convertible`, entries of the methods sfxmake packs again
// (method_convert.h) pass too. Entries in the AES form (method 99 with a
// well-formed 0x9901 field, stored or Deflate inside) are kept as they are.
Archive ReadZipInput(const InputFile& in, const NameOptions& names = {}, bool convertible = false);

// True when the central directory of `in` (a .zip or a finished file) lists
// an entry in the AES form; false when it lists none or cannot be read.
// With lastDisk, `in` is the last volume of a spanned set, and a directory
// that starts on an earlier disk counts as unread.
bool HoldsAesEntries(const InputFile& in, bool lastDisk = false);

// A local record as the extractor finds it walking the records of a finished
// file (or the archive beside it) one behind the other.
struct WalkedRecord {
    uint64_t offset;     // of its signature
    LocalHeader header;  // sizes from its Zip64 block where it has one
    std::string name;
};

// The local records from firstRecord on, as the extractor walks them, up to
// the first thing that is not one (the central directory).
std::vector<WalkedRecord> WalkLocalRecords(const InputFile& in, uint64_t firstRecord);

// For a finished file whose first local record is at firstRecord: each entry
// the extractor (which walks the local headers) and the tools that read the
// central directory would see differently, one message each naming the entry
// and what differs. Empty when they agree, and when the central directory
// cannot be found (the extractor's own checks report that).
std::vector<std::string> RecordDisagreements(const InputFile& in, uint64_t firstRecord);

// Bytes the rewritten archive takes when its first record is at file offset
// `base`, and the (classic) end record's offset inside it.
uint64_t ArchiveSize(const Archive& a, uint64_t base);
uint64_t EndRecordPosition(const Archive& a, uint64_t base);

// Makes the rewritten archive `bytes` longer (0, or at least 4) by a padding
// block in a local extra field, which every reader skips.
void PadArchive(Archive& a, uint32_t bytes);

// Writes an entry's local record to out (an OutputFile, or anything with its
// Write and CopyFrom): the header with name and extra field, the compressed
// data copied from in, and the data descriptor when the entry has one.
template <class Out>
void WriteLocalRecord(Out& out, const ArchiveEntry& e, const InputFile& in) {
    std::vector<uint8_t> record;
    AppendLocalHeader(record, e, e.name, e.localExtra);
    out.Write(record);
    out.CopyFrom(in, e.dataOffset, e.compressedSize);
    if (e.HasDescriptor()) {
        record.clear();
        AppendDescriptor(record, e);
        out.Write(record);
    }
}

// Writes the archive at out's current position, which is file offset `base`.
void WriteArchive(const Archive& a, const InputFile& in, OutputFile& out, uint64_t base);

}  // namespace sfxmake
