/*
 * Reads a ZIP archive, which may sit behind other bytes, checks each entry against what the
 * extractor can read, and writes it out again with new offsets. ReadArchive finds the end record
 * (and the Zip64 end record when a locator precedes it), works out how far bytes in front shift
 * every offset, walks the central directory, and reads each local header for the entry's data
 * offset and extra field. EndRecordPosition and ArchiveSize measure the rewritten layout from the
 * entries alone, and PadArchive lengthens one local extra field. WriteArchive emits the same
 * entries, so any padding has to be added before the sizes are relied on and before writing.
 */
#include "archive_rewrite.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"

namespace sfxmake {

namespace {

// Header id of the padding block that aligns the payload section's end; the
// id that alignment tools use for padding, so readers know to skip it.
constexpr uint16_t kExtraPadding = 0xD935;
constexpr uint32_t kMaxNameLength = 200;  // longest name the extractor accepts

// The central record's sizes, local header offset and disk; the 32-bit fields start here, and any
// that hold the all-ones marker are replaced from the Zip64 block.
struct Zip64Values {
    uint64_t usize, csize, offset;
    uint32_t disk;
};

// Copies the well-formed blocks of an extra field, leaving out the Zip64
// block (its values are folded into the 32-bit fields, which always suffice
// for an archive the extractor reads) and old padding. A block that runs past
// the field's end ends the copy: what follows is not a block.
std::vector<uint8_t> FilterExtra(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    // The subtraction is unsigned but never wraps, because a block is only stepped over after its
    // length was checked to fit.
    while (n - i >= 4) {
        uint16_t id = Get16(p + i), len = Get16(p + i + 2);
        // For example, with 10 bytes left, a header saying 8 bytes of data needs 12 bytes and
        // stops the copy.
        if (len > n - i - 4) break;
        if (id != kExtraZip64 && id != kExtraPadding) out.insert(out.end(), p + i, p + i + 4 + len);
        i += 4 + size_t(len);
    }
    return out;
}

// Resolves the 32-bit fields that carry the Zip64 marker from the Zip64
// block of a central record's extra field.
bool ReadZip64(const uint8_t* p, size_t n, Zip64Values& v) {
    size_t i = 0;
    while (n - i >= 4) {
        uint16_t id = Get16(p + i), len = Get16(p + i + 2);
        // A block that runs past the field fails here and marks the record as damaged, where
        // FilterExtra only stops copying.
        if (len > n - i - 4) return false;
        if (id == kExtraZip64) {
            const uint8_t* q = p + i + 4;
            const uint8_t* end = q + len;
            // The block holds only the values whose 32-bit field carries the marker, in the order
            // uncompressed size, compressed size, offset, disk. So if only the compressed size is
            // marked, the block's first 8 bytes are that size.
            auto take64 = [&](uint64_t& field) {
                if (field != 0xFFFFFFFFu) return true;
                if (end - q < 8) return false;
                field = Get64(q);
                q += 8;
                return true;
            };
            if (!take64(v.usize) || !take64(v.csize) || !take64(v.offset)) return false;
            // The disk number is marked with 0xFFFF and takes 4 bytes in the block.
            if (v.disk == 0xFFFF) {
                if (end - q < 4) return false;
                v.disk = Get32(q);
            }
            return true;
        }
        i += 4 + size_t(len);
    }
    // Without a Zip64 block the values stay as given; a size still at the marker is refused
    // further on.
    return true;
}

std::string Quote(const std::string& name) { return "entry \"" + name + "\""; }

}  // namespace

uint64_t ArchiveEntry::LocalRecordSize() const {
    return kLocalHeaderSize + name.size() + localExtra.size() + compressedSize + (HasDescriptor() ? kDescriptorSize : 0);
}

uint64_t ArchiveEntry::CentralRecordSize() const {
    return kCentralRecordSize + name.size() + centralExtra.size() + comment.size();
}

Archive ReadArchive(const InputFile& in) {
    const std::string& path = in.path();
    auto damaged = [&](const std::string& why) { return Failure(path + ": not a readable ZIP archive: " + why); };

    // The end record: the last signature whose comment ends at or before the
    // end of the file (bytes behind the comment are dropped).
    uint64_t tailSize = std::min<uint64_t>(in.size(), kEndRecordSize + 65535 + kZip64LocatorSize);
    // The tail is large enough for an end record, the longest possible comment and a Zip64 locator
    // just in front of it.
    uint64_t tailStart = in.size() - tailSize;
    std::vector<uint8_t> tail = in.ReadAt(tailStart, size_t(tailSize), "end of the archive");
    int64_t endPos = -1;
    // The scan runs backward, so the signature nearest the file's end whose comment still fits
    // wins.
    for (int64_t i = int64_t(tailSize) - int64_t(kEndRecordSize); i >= 0; --i) {
        const uint8_t* p = &tail[size_t(i)];
        if (Get32(p) == kSigEnd && uint64_t(i) + kEndRecordSize + ReadEndRecord(p).commentLength <= tailSize) {
            endPos = i;
            break;
        }
    }
    if (endPos < 0) throw damaged("no end of central directory record");
    const uint8_t* e = &tail[size_t(endPos)];
    const EndRecord end = ReadEndRecord(e);
    uint64_t endOffset = tailStart + uint64_t(endPos);
    uint32_t thisDisk = end.disk, cdDisk = end.directoryDisk;
    uint64_t countOnDisk = end.entriesOnDisk, count = end.entries;
    uint64_t cdSize = end.directorySize, cdOffset = end.directoryOffset;
    Archive a;
    a.comment.assign(e + kEndRecordSize, e + kEndRecordSize + end.commentLength);

    uint64_t cdEnd = endOffset;
    // A Zip64 locator sits directly in front of the end record.
    if (uint64_t(endPos) >= kZip64LocatorSize && Get32(e - kZip64LocatorSize) == kSigZip64Locator) {
        const uint8_t* loc = e - kZip64LocatorSize;
        uint64_t locOffset = endOffset - kZip64LocatorSize;
        uint64_t z = Get64(loc + 8);
        std::vector<uint8_t> rec(kZip64EndSize);
        // The locator's offset is relative to the archive's start; when data
        // precedes the archive the record sits right in front of the locator.
        if (z + kZip64EndSize > locOffset ||
            (in.ReadAt(z, rec.data(), kZip64EndSize, "Zip64 end record"), Get32(rec.data()) != kSigZip64End)) {
            // The fallback puts the Zip64 end record immediately before the locator.
            if (locOffset < kZip64EndSize) throw damaged("Zip64 end record not found");
            z = locOffset - kZip64EndSize;
            in.ReadAt(z, rec.data(), kZip64EndSize, "Zip64 end record");
            if (Get32(rec.data()) != kSigZip64End) throw damaged("Zip64 end record not found");
        }
        // These are the disk numbers, entry counts, directory size and directory offset at their
        // fixed places in the Zip64 end record; they replace the 16- and 32-bit values.
        thisDisk = Get32(rec.data() + 16);
        cdDisk = Get32(rec.data() + 20);
        countOnDisk = Get64(rec.data() + 24);
        count = Get64(rec.data() + 32);
        cdSize = Get64(rec.data() + 40);
        cdOffset = Get64(rec.data() + 48);
        // The central directory ends where the Zip64 end record begins, not at the end record.
        cdEnd = z;
    }
    if (thisDisk != 0 || cdDisk != 0 || countOnDisk != count)
        throw Failure(path + ": a split or spanned archive; give the whole archive as one file");
    // The rewritten archive has only 16-bit entry counts.
    if (count > 0xFFFF)
        throw Failure(path + ": " + std::to_string(count) + " entries; at most 65535 fit an archive without Zip64");
    if (cdSize > cdEnd) throw damaged("central directory larger than the file");
    uint64_t cdStart = cdEnd - cdSize;
    // For example, a directory found at file byte 5000 whose record says 3000 gives a shift of
    // 2000, which is added to every local offset.
    if (cdOffset > cdStart) throw damaged("central directory offset past its place");
    // Bytes in front of the archive (another program, say) shift every offset.
    uint64_t shift = cdStart - cdOffset;

    std::vector<uint8_t> cd = in.ReadAt(cdStart, size_t(cdSize), "central directory");
    size_t pos = 0;
    for (uint64_t k = 0; k < count; ++k) {
        // pos never passes cd.size(), so the unsigned difference is the number of bytes still
        // unread.
        if (cd.size() - pos < kCentralRecordSize || Get32(&cd[pos]) != kSigCentral)
            throw damaged("central directory record " + std::to_string(k + 1) + " is missing");
        const CentralRecord c = ReadCentralRecord(&cd[pos]);
        size_t nameLen = c.nameLength, extraLen = c.extraLength, commentLen = c.commentLength;
        if (cd.size() - pos - kCentralRecordSize < nameLen + extraLen + commentLen)
            throw damaged("central directory record " + std::to_string(k + 1) + " is cut short");
        ArchiveEntry en;
        const uint8_t* nameStart = &cd[pos + kCentralRecordSize];
        en.name.assign(reinterpret_cast<const char*>(nameStart), nameLen);
        const uint8_t* extra = nameStart + nameLen;
        // Only the copy is filtered; ReadZip64 below still reads the raw field.
        en.centralExtra = FilterExtra(extra, extraLen);
        en.comment.assign(extra + extraLen, extra + extraLen + commentLen);
        pos += kCentralRecordSize + nameLen + extraLen + commentLen;

        const std::string who = Quote(en.name);
        en.versionMadeBy = c.versionMadeBy;
        uint16_t centralFlags = c.flags;
        en.method = c.method;
        en.internalAttributes = c.internalAttributes;
        en.externalAttributes = c.externalAttributes;
        Zip64Values z{c.uncompressedSize, c.compressedSize, c.localOffset, c.disk};
        if (!ReadZip64(extra, extraLen, z)) throw damaged(who + " has a broken Zip64 extra field");
        en.crc = c.crc;

        if (nameLen == 0) throw Failure(path + ": an entry has an empty name");
        if (std::memchr(en.name.data(), 0, nameLen))
            throw Failure(path + ": " + who + " has a NUL byte in its name");
        if (nameLen > kMaxNameLength)
            throw Failure(path + ": " + who + " has a name of " + std::to_string(nameLen) +
                          " bytes; the extractor accepts at most " + std::to_string(kMaxNameLength));
        // Method 99 is AES (kMethodAes), and the two flags mark strong encryption.
        if (en.method == 99 || (centralFlags & (kFlagStrongEncryption | kFlagMaskedHeader)))
            throw Failure(path + ": " + who +
                          " uses AES or strong encryption; the extractor reads only the traditional ZIP encryption");
        if (en.method != 0 && en.method != 8)
            throw Failure(path + ": " + who + " is compressed with method " + std::to_string(en.method) +
                          "; the extractor reads only stored (0) and Deflate (8) entries");
        // Using >= also refuses a size still left at the 0xFFFFFFFF marker.
        if (z.usize >= 0xFFFFFFFFu || z.csize >= 0xFFFFFFFFu)
            throw Failure(path + ": " + who + " is 4 GiB or larger; the extractor reads entries below 4 GiB");
        if (z.disk != 0) throw Failure(path + ": a split or spanned archive; give the whole archive as one file");
        en.uncompressedSize = uint32_t(z.usize);
        en.compressedSize = uint32_t(z.csize);

        uint64_t localOffset = z.offset + shift;
        uint8_t lh[kLocalHeaderSize];
        // The whole local header must lie in front of the central directory.
        if (localOffset > cdStart || cdStart - localOffset < kLocalHeaderSize)
            throw damaged(who + ": local header outside the archive");
        in.ReadAt(localOffset, lh, kLocalHeaderSize, "local header");
        if (Get32(lh) != kSigLocal) throw damaged(who + ": no local header at its offset");
        const LocalHeader l = ReadLocalHeader(lh);
        en.versionNeeded = l.versionNeeded;
        en.flags = l.flags;
        en.modTime = l.modTime;
        en.modDate = l.modDate;
        if (l.method != en.method || ((en.flags ^ centralFlags) & kFlagEncrypted))
            throw damaged(who + ": local header and central directory disagree");
        // Bit 13 masks the local header's values; like bit 6, a strong encryption.
        if (en.flags & (kFlagStrongEncryption | kFlagMaskedHeader))
            throw Failure(path + ": " + who + " uses strong encryption; the extractor reads only the traditional ZIP encryption");
        // Zip64 was the only reason for a version above 2.0 that survives the
        // checks above.
        if (en.versionNeeded > 20) en.versionNeeded = 20;
        uint64_t localName = l.nameLength, localExtraLen = l.extraLength;
        // The local header's own name and extra lengths are used, since they may differ from the
        // central record's.
        en.dataOffset = localOffset + kLocalHeaderSize + localName + localExtraLen;
        if (en.dataOffset > cdStart || cdStart - en.dataOffset < en.compressedSize)
            throw damaged(who + ": data runs into the central directory");
        // The extractor steps over a folder entry's data only when its
        // uncompressed size is 0; otherwise it would read the data as the next
        // record.
        char last = en.name.back();
        if ((last == '/' || last == '\\') && en.compressedSize > 0 && en.uncompressedSize != 0)
            throw damaged(who + ": a folder entry with " + std::to_string(en.uncompressedSize) + " bytes of data");
        if (en.IsEncrypted() && en.compressedSize < 12)
            throw damaged(who + ": encrypted, but shorter than its 12-byte encryption header");
        // Local extra fields are kept (Unix times and owners, for instance,
        // which unzip restores); only Zip64 blocks and padding are dropped.
        std::vector<uint8_t> le = in.ReadAt(localOffset + kLocalHeaderSize + localName, size_t(localExtraLen), "local extra field");
        en.localExtra = FilterExtra(le.data(), le.size());

        // These archive totals feed the configuration's total size and the decision to ask for a
        // password.
        a.totalUncompressed += en.uncompressedSize;
        a.anyEncrypted = a.anyEncrypted || en.IsEncrypted();
        a.entries.push_back(std::move(en));
    }
    return a;
}

// The rewritten archive puts every local record first and then every central record, so the sum of
// both sizes is the end record's offset from the archive's start.
uint64_t EndRecordPosition(const Archive& a) {
    uint64_t n = 0;
    for (const auto& e : a.entries) n += e.LocalRecordSize() + e.CentralRecordSize();
    return n;
}

uint64_t ArchiveSize(const Archive& a) { return EndRecordPosition(a) + kEndRecordSize + a.comment.size(); }

// Adds one padding block of exactly `bytes` bytes to the first entry whose local extra field stays
// within 65535 bytes. For example, 10 bytes become the 4-byte header with length 6, followed by
// six zero bytes. Fewer than 4 bytes cannot hold a header.
void PadArchive(Archive& a, uint32_t bytes) {
    if (bytes == 0) return;
    if (bytes < 4 || bytes > 0xFFFF) throw Failure("internal: padding of " + std::to_string(bytes) + " bytes");
    for (auto& e : a.entries) {
        if (e.localExtra.size() + bytes <= 0xFFFF) {
            uint8_t h[4];
            Put16(h, kExtraPadding);
            Put16(h + 2, uint16_t(bytes - 4));
            e.localExtra.insert(e.localExtra.end(), h, h + 4);
            e.localExtra.insert(e.localExtra.end(), bytes - 4, 0);
            return;
        }
    }
    // This is reached only when every entry's extra field is too full to take the block.
    throw Failure("the archive has no entry whose extra field can take the section padding");
}

// base is the offset that the archive's first byte gets in the written records. Each local offset
// is base plus the bytes this call has written since it began.
void WriteArchive(const Archive& a, const InputFile& in, OutputFile& out, uint32_t base) {
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> record;
    uint64_t start = out.position();
    for (const auto& e : a.entries) {
        offsets.push_back(uint32_t(base + (out.position() - start)));
        record.clear();
        AppendLocalHeader(record, e, e.name, e.localExtra);
        out.Write(record);
        // The compressed (and possibly encrypted) data is copied unchanged from the input.
        out.CopyFrom(in, e.dataOffset, e.compressedSize);
        if (e.HasDescriptor()) {
            record.clear();
            AppendDescriptor(record, e);
            out.Write(record);
        }
    }
    uint32_t cdOffset = uint32_t(base + (out.position() - start));
    record.clear();
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto& e = a.entries[i];
        // Each central record gets disk 0 and the offset recorded while writing its local record.
        AppendCentralRecord(record, e, e.name, e.centralExtra, e.comment, 0, offsets[i]);
    }
    EndRecord end;
    // The count fits 16 bits because ReadArchive refuses more than 65535 entries.
    end.entriesOnDisk = end.entries = uint16_t(a.entries.size());
    end.directorySize = uint32_t(record.size());
    end.directoryOffset = cdOffset;
    // The directory size is taken before the end record is appended to the same buffer.
    AppendEndRecord(record, end, a.comment);
    out.Write(record);
}

}  // namespace sfxmake
