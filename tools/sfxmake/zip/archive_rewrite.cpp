#include "zip/archive_rewrite.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "io/bytes.h"
#include "zip/zip_methods.h"

namespace sfxmake {

namespace {

// Header id of the padding block that aligns the payload section's end; the
// id that alignment tools use for padding, so readers know to skip it.
constexpr uint16_t kExtraPadding = 0xD935;
constexpr uint32_t kMaxNameLength = 200;  // longest name the extractor accepts

struct Zip64Values {
    uint64_t usize, csize, offset;
    uint32_t disk;
};

// Copies the well-formed blocks of an extra field, leaving out the Zip64
// block (its values are held in the entry's 64-bit fields, and the writer
// makes a new block where they need one) and old padding. A block that runs past
// the field's end ends the copy: what follows is not a block.
std::vector<uint8_t> FilterExtra(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (n - i >= 4) {
        uint16_t id = LoadLe16(p + i), len = LoadLe16(p + i + 2);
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
        uint16_t id = LoadLe16(p + i), len = LoadLe16(p + i + 2);
        if (len > n - i - 4) return false;
        if (id == kExtraZip64) {
            const uint8_t* q = p + i + 4;
            const uint8_t* end = q + len;
            auto take64 = [&](uint64_t& field) {
                if (field != 0xFFFFFFFFu) return true;
                if (end - q < 8) return false;
                field = LoadLe64(q);
                q += 8;
                return true;
            };
            if (!take64(v.usize) || !take64(v.csize) || !take64(v.offset)) return false;
            if (v.disk == 0xFFFF) {
                if (end - q < 4) return false;
                v.disk = LoadLe32(q);
            }
            return true;
        }
        i += 4 + size_t(len);
    }
    return true;
}

std::string Quote(const std::string& name) { return "entry " + QuoteName(name); }

}  // namespace

uint64_t ArchiveEntry::LocalRecordSize() const {
    return LocalHeaderSize(*this, name.size(), localExtra.size()) + compressedSize +
           (HasDescriptor() ? DescriptorSize() : 0);
}

uint64_t ArchiveEntry::EncryptionHeaderSize() const {
    if (!IsEncrypted()) return 0;
    if (method != kMethodAes) return 12;
    // The extractor reads the local header's field; ReadZipInput has seen
    // that the central one is there.
    std::optional<AesField> f = FindAesField(localExtra);
    if (!f) f = FindAesField(centralExtra);
    return f ? AesSaltSize(f->strength) + kAesVerifierSize : 0;
}

uint64_t ArchiveEntry::CentralRecordSize(uint64_t localOffset) const {
    return sfxmake::CentralRecordSize(*this, name.size(), centralExtra.size(), comment.size(), localOffset);
}

namespace {

Failure Damaged(const InputFile& in, const std::string& why) {
    return Failure(in.path() + ": not a readable ZIP archive: " + why);
}

// The central directory, as the end record (or the Zip64 end record it
// points to) places it.
struct Directory {
    uint64_t start = 0;   // file offset of the first central record
    uint64_t count = 0;
    uint64_t shift = 0;   // added to every offset the records give
    std::vector<uint8_t> records;
    std::vector<uint8_t> comment;
};

// With lastDisk, `in` is the last volume of a spanned set, and a directory
// that lies whole on it is read too.
Directory FindDirectory(const InputFile& in, bool lastDisk = false) {
    // The end record: the last signature whose comment ends at or before the
    // end of the file (bytes behind the comment are dropped).
    uint64_t tailSize = std::min<uint64_t>(in.size(), kEndRecordSize + 65535 + kZip64LocatorSize);
    uint64_t tailStart = in.size() - tailSize;
    std::vector<uint8_t> tail = in.ReadAt(tailStart, size_t(tailSize), "end of the archive");
    int64_t endPos = -1;
    for (int64_t i = int64_t(tailSize) - int64_t(kEndRecordSize); i >= 0; --i) {
        const uint8_t* p = &tail[size_t(i)];
        if (LoadLe32(p) == kSigEnd && uint64_t(i) + kEndRecordSize + ReadEndRecord(p).commentLength <= tailSize) {
            endPos = i;
            break;
        }
    }
    if (endPos < 0) throw Damaged(in, "no end of central directory record");
    const uint8_t* e = &tail[size_t(endPos)];
    const EndRecord end = ReadEndRecord(e);
    uint64_t endOffset = tailStart + uint64_t(endPos);
    uint32_t thisDisk = end.disk, cdDisk = end.directoryDisk;
    uint64_t countOnDisk = end.entriesOnDisk, count = end.entries;
    uint64_t cdSize = end.directorySize, cdOffset = end.directoryOffset;
    Directory d;
    d.comment.assign(e + kEndRecordSize, e + kEndRecordSize + end.commentLength);

    uint64_t cdEnd = endOffset;
    if (uint64_t(endPos) >= kZip64LocatorSize && LoadLe32(e - kZip64LocatorSize) == kSigZip64Locator) {
        const uint8_t* loc = e - kZip64LocatorSize;
        uint64_t locOffset = endOffset - kZip64LocatorSize;
        uint64_t z = LoadLe64(loc + 8);
        std::vector<uint8_t> rec(kZip64EndSize);
        // The locator's offset is relative to the archive's start; when data
        // precedes the archive the record sits right in front of the locator.
        if (z + kZip64EndSize > locOffset ||
            (in.ReadAt(z, rec.data(), kZip64EndSize, "Zip64 end record"), LoadLe32(rec.data()) != kSigZip64End)) {
            if (locOffset < kZip64EndSize) throw Damaged(in, "Zip64 end record not found");
            z = locOffset - kZip64EndSize;
            in.ReadAt(z, rec.data(), kZip64EndSize, "Zip64 end record");
            if (LoadLe32(rec.data()) != kSigZip64End) throw Damaged(in, "Zip64 end record not found");
        }
        thisDisk = LoadLe32(rec.data() + 16);
        cdDisk = LoadLe32(rec.data() + 20);
        countOnDisk = LoadLe64(rec.data() + 24);
        count = LoadLe64(rec.data() + 32);
        cdSize = LoadLe64(rec.data() + 40);
        cdOffset = LoadLe64(rec.data() + 48);
        cdEnd = z;
    }
    bool whole = lastDisk ? cdDisk == thisDisk : thisDisk == 0 && cdDisk == 0;
    if (!whole || countOnDisk != count)
        throw Failure(in.path() + ": a split or spanned archive; give the whole archive as one file");
    if (cdSize > cdEnd) throw Damaged(in, "central directory larger than the file");
    uint64_t cdStart = cdEnd - cdSize;
    if (cdOffset > cdStart) throw Damaged(in, "central directory offset past its place");
    // Bytes in front of the archive (another program, say) shift every offset.
    d.shift = cdStart - cdOffset;
    d.start = cdStart;
    d.count = count;
    d.records = in.ReadAt(cdStart, size_t(cdSize), "central directory");
    return d;
}

// One central record with its name, extra field and comment, and its values
// with the Zip64 block's resolved.
struct CentralEntry {
    CentralRecord record;
    std::string name;
    const uint8_t* extra = nullptr;
    size_t extraLength = 0;
    const uint8_t* comment = nullptr;
    size_t commentLength = 0;
    Zip64Values z{};
};

// The k-th central record (from 0), at d.records[pos]; moves pos behind it.
CentralEntry NextCentral(const InputFile& in, const Directory& d, size_t& pos, uint64_t k) {
    const std::vector<uint8_t>& cd = d.records;
    if (cd.size() - pos < kCentralRecordSize || LoadLe32(cd.data() + pos) != kSigCentral)
        throw Damaged(in, "central directory record " + std::to_string(k + 1) + " is missing");
    CentralEntry c;
    c.record = ReadCentralRecord(cd.data() + pos);
    size_t nameLen = c.record.nameLength, extraLen = c.record.extraLength, commentLen = c.record.commentLength;
    if (cd.size() - pos - kCentralRecordSize < nameLen + extraLen + commentLen)
        throw Damaged(in, "central directory record " + std::to_string(k + 1) + " is cut short");
    const uint8_t* nameStart = cd.data() + pos + kCentralRecordSize;
    c.name.assign(reinterpret_cast<const char*>(nameStart), nameLen);
    c.extra = nameStart + nameLen;
    c.extraLength = extraLen;
    c.comment = c.extra + extraLen;
    c.commentLength = commentLen;
    pos += kCentralRecordSize + nameLen + extraLen + commentLen;
    c.z = {c.record.uncompressedSize, c.record.compressedSize, c.record.localOffset, c.record.disk};
    if (!ReadZip64(c.extra, extraLen, c.z)) throw Damaged(in, Quote(c.name) + " has a broken Zip64 extra field");
    return c;
}

// The central records behind `pos`, counted as far as they are whole.
uint64_t CountCentralRecords(const Directory& d, size_t pos) {
    const std::vector<uint8_t>& cd = d.records;
    uint64_t n = 0;
    while (cd.size() - pos >= kCentralRecordSize && LoadLe32(cd.data() + pos) == kSigCentral) {
        CentralRecord r = ReadCentralRecord(cd.data() + pos);
        size_t rest = size_t(r.nameLength) + r.extraLength + r.commentLength;
        if (cd.size() - pos - kCentralRecordSize < rest) break;
        pos += kCentralRecordSize + rest;
        ++n;
    }
    return n;
}

bool HasZip64Block(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4 + size_t(LoadLe16(p + i + 2)))
        if (LoadLe16(p + i) == kExtraZip64) return true;
    return false;
}

// The CRC-32 and sizes of the data descriptor at `at`, in front of `limit`:
// with or without its signature, with 64-bit sizes where the local header
// carries a Zip64 block. Of the forms the bytes allow, the one that agrees
// with the central record is taken, else the first. False when no form fits.
bool ReadDescriptor(const InputFile& in, uint64_t at, uint64_t limit, bool wide, const EntryFields& central,
                    EntryFields& out) {
    uint8_t buf[24] = {};
    size_t have = size_t(std::min<uint64_t>(sizeof buf, limit > at ? limit - at : 0));
    in.ReadAt(at, buf, have, "data descriptor");
    const size_t sizes = wide ? 16 : 8;
    bool found = false;
    for (size_t skip : {size_t(4), size_t(0)}) {
        if (skip == 4 && (have < 4 || LoadLe32(buf) != kSigDescriptor)) continue;
        if (have < skip + 4 + sizes) continue;
        EntryFields f = out;
        f.crc = LoadLe32(buf + skip);
        f.compressedSize = wide ? LoadLe64(buf + skip + 4) : LoadLe32(buf + skip + 4);
        f.uncompressedSize = wide ? LoadLe64(buf + skip + 12) : LoadLe32(buf + skip + 8);
        bool agrees = f.crc == central.crc && f.compressedSize == central.compressedSize &&
                      f.uncompressedSize == central.uncompressedSize;
        if (!found || agrees) out = f;
        found = true;
        if (agrees) break;
    }
    return found;
}

// An AES entry (method 99) is kept as it is, encrypted: the extractor
// decrypts it when it has the AES field in its local header (AE-1 or AE-2,
// 128 to 256 bits) with stored or Deflate data inside, the encryption bit,
// and room for its salt, verification value and authentication code.
template <typename Damaged>
void CheckAesEntry(const ArchiveEntry& en, const std::vector<uint8_t>& localExtra, const std::string& path,
                   const std::string& quoted, const Damaged& damaged) {
    const std::string who = path + ": " + quoted;
    std::optional<AesField> f = FindAesField(localExtra);
    if (!f)
        throw Failure(who + " is method 99 (AES) without an AES extra field the extractor reads (AE-1 or AE-2, "
                      "128 to 256 bits) in its local header");
    if (!en.IsEncrypted()) throw Failure(who + " is method 99 (AES) but not marked encrypted; the extractor cannot read it");
    if (!FindExtractorMethod(f->method)) throw Failure(who + " is AES-encrypted and" + MethodRefusal(f->method));
    if (en.compressedSize < AesSaltSize(f->strength) + kAesVerifierSize + kAesCodeSize)
        throw damaged(quoted + ": AES-encrypted, but shorter than its salt, password verification value "
                      "and authentication code");
}

// The name the finished file stores for an entry (ResolveName), made a
// folder's when only its attributes say folder; refuses a name the extractor
// or Windows cannot take. Returns the code page the name was read in (0
// when none was needed).
int CheckName(ArchiveEntry& en, const NameOptions& names, const std::string& path,
              std::vector<std::string>& notes) {
    int codePage = 0;
    if (en.flags & kFlagUtf8) {
        if (!IsUtf8(en.name))
            throw Failure(path + ": " + Quote(en.name) + " is marked UTF-8 but its name is not; the extractor "
                          "refuses it");
    } else {
        ResolvedName r = ResolveName(en.name, en.versionMadeBy, en.centralExtra, en.localExtra, names,
                                     path + ": " + Quote(en.name));
        if (!r.note.empty()) notes.push_back(r.note);
        codePage = r.codePage;
        if (r.utf8) en.flags |= kFlagUtf8;
        if (r.utf8 || r.changed) {
            en.localExtra = WithoutUnicodePath(en.localExtra);
            en.centralExtra = WithoutUnicodePath(en.centralExtra);
        }
        en.name = r.name;
    }
    const std::string who = path + ": " + Quote(en.name);
    // A folder that only its MS-DOS attributes mark (a name without the
    // trailing separator, as some Windows tools write them): the extractor
    // goes by the separator and would make a file, then fail to make the
    // entries inside it.
    char last = en.name.back();
    if (last != '/' && last != '\\' && (en.externalAttributes & 0x10) && en.uncompressedSize == 0) en.name += '/';
    if (NamesWindowsDevice(en.name))
        throw Failure(who + " is named like a Windows device (CON, NUL, COM1...); Windows cannot "
                      "write a file of that name, and the extractor refuses it");
    if (std::string why = WindowsNameProblem(en.name); !why.empty()) throw Failure(who + ": " + why);
    if (en.name.size() > kMaxNameLength)
        throw Failure(who + " has a name of " + std::to_string(en.name.size()) +
                      " bytes; the extractor accepts at most " + std::to_string(kMaxNameLength));
    return codePage;
}

// The entry's local record at localOffset, read and held against its central
// record (in `en`, whose sizes and CRC-32 the local header must give too):
// the local header's flags, times and version taken, the data's offset, the
// local extra field kept.
void ReadLocalRecord(const InputFile& in, uint64_t localOffset, uint64_t cdStart, uint16_t centralFlags, bool aes,
                     ArchiveEntry& en) {
    const std::string& path = in.path();
    auto damaged = [&](const std::string& why) { return Damaged(in, why); };
    const std::string who = Quote(en.name);
    uint8_t lh[kLocalHeaderSize];
    if (localOffset > cdStart || cdStart - localOffset < kLocalHeaderSize)
        throw damaged(who + ": local header outside the archive");
    in.ReadAt(localOffset, lh, kLocalHeaderSize, "local header");
    if (LoadLe32(lh) != kSigLocal) throw damaged(who + ": no local header at its offset");
    const LocalHeader l = ReadLocalHeader(lh);
    en.versionNeeded = l.versionNeeded;
    en.flags = l.flags;
    en.modTime = l.modTime;
    en.modDate = l.modDate;
    // Bit 13 masks the local header's values; like bit 6, a strong encryption.
    if (en.flags & (kFlagStrongEncryption | kFlagMaskedHeader))
        throw Failure(path + ": " + who + " uses strong encryption; the extractor reads only the traditional ZIP encryption");
    // Zip64 was the only reason for a version above 2.0 that survives the
    // checks above, but for AES, which needs 5.1; the writer raises it
    // again where it writes Zip64.
    uint16_t versionCap = aes ? kVersionNeededAes : 20;
    if (en.versionNeeded > versionCap) en.versionNeeded = versionCap;
    uint64_t localName = l.nameLength, localExtraLen = l.extraLength;
    en.dataOffset = localOffset + kLocalHeaderSize + localName + localExtraLen;
    if (en.dataOffset > cdStart || cdStart - en.dataOffset < en.compressedSize)
        throw damaged(who + ": data runs into the central directory");
    std::vector<uint8_t> nameAndExtra =
        in.ReadAt(localOffset + kLocalHeaderSize, size_t(localName + localExtraLen), "local header");
    const uint8_t* le = nameAndExtra.data() + localName;

    // The finished file's local headers take the central record's values,
    // which every other tool shows; an archive whose local side says
    // otherwise (the data descriptor's values where there is one) is
    // refused rather than made into a file that unpacks as something else.
    EntryFields local = l;
    EntryFields central = en;
    central.flags = centralFlags;
    if (l.HasDescriptor()) {
        if (!ReadDescriptor(in, en.dataOffset + en.compressedSize, cdStart, HasZip64Block(le, localExtraLen),
                            central, local))
            throw damaged(who + ": no data descriptor behind its data");
    } else if (l.uncompressedSize == 0xFFFFFFFFu || l.compressedSize == 0xFFFFFFFFu) {
        Zip64Values lz{l.uncompressedSize, l.compressedSize, 0, 0};
        if (!ReadZip64(le, size_t(localExtraLen), lz))
            throw damaged(who + " has a broken Zip64 extra field in its local header");
        local.uncompressedSize = lz.usize;
        local.compressedSize = lz.csize;
    }
    std::string difference = RecordDisagreement(
        local, std::string(reinterpret_cast<const char*>(nameAndExtra.data()), localName), central, en.name,
        l.HasDescriptor());
    if (!difference.empty()) throw damaged(who + ": local header and central directory disagree: " + difference);
    // The extractor steps over a folder entry's data only when its
    // uncompressed size is 0; otherwise it would read the data as the next
    // record.
    char last = en.name.back();
    if ((last == '/' || last == '\\') && en.compressedSize > 0 && en.uncompressedSize != 0)
        throw damaged(who + ": a folder entry with " + std::to_string(en.uncompressedSize) + " bytes of data");
    if (en.method == kMethodAes) {
        CheckAesEntry(en, std::vector<uint8_t>(le, le + localExtraLen), path, who, damaged);
    } else if (en.IsEncrypted() && en.compressedSize < 12) {
        throw damaged(who + ": encrypted, but shorter than its 12-byte encryption header");
    }
    // Local extra fields are kept (Unix times and owners, for instance,
    // which unzip restores); only Zip64 blocks and padding are dropped
    // (the writer adds a Zip64 block where the sizes need it).
    en.localExtra = FilterExtra(le, size_t(localExtraLen));
}

// A writer without Zip64 records wraps the end record's 16-bit count past
// 65535: the records beyond the count would be lost without a word.
void CheckRecordCount(const InputFile& in, const Directory& d, size_t pos) {
    if (uint64_t more = CountCentralRecords(d, pos); more > 0) {
        std::string counts = "the central directory holds " + std::to_string(d.count + more) +
                             " entries, its end record counts " + std::to_string(d.count);
        if (d.count + more > 0xFFFF)
            throw Failure(in.path() + ": " + counts + " (its 16-bit count wrapped, as a writer without Zip64 "
                          "records leaves it); pack it again with Zip64 records");
        throw Damaged(in, counts);
    }
}

// Of names Windows takes for the same file the later entry stays (its notes
// tell); then the archive's sums.
void SettleEntries(Archive& a, const std::string& path) {
    std::vector<std::string> stored;
    for (const ArchiveEntry& e : a.entries) stored.push_back(e.name);
    NameClashes clashes = FindNameClashes(stored, path + ": ", [&](size_t i) { return Quote(stored[i]); });
    a.notes.insert(a.notes.end(), clashes.notes.begin(), clashes.notes.end());
    DropEntries(a.entries, clashes.dropped);
    for (const ArchiveEntry& e : a.entries) {
        a.totalUncompressed += e.uncompressedSize;
        a.anyEncrypted = a.anyEncrypted || e.IsEncrypted();
        a.anyAes = a.anyAes || e.method == kMethodAes;
    }
}

}  // namespace

Archive ReadZipInput(const InputFile& in, const NameOptions& names, bool convertible) {
    const std::string& path = in.path();
    auto damaged = [&](const std::string& why) { return Damaged(in, why); };
    Directory d = FindDirectory(in);
    Archive a;
    a.comment = d.comment;
    const uint64_t cdStart = d.start;
    size_t pos = 0;
    int codePage = 0;
    for (uint64_t k = 0; k < d.count; ++k) {
        CentralEntry c = NextCentral(in, d, pos, k);
        ArchiveEntry en;
        en.name = c.name;
        en.centralExtra = FilterExtra(c.extra, c.extraLength);
        en.comment.assign(c.comment, c.comment + c.commentLength);
        size_t nameLen = en.name.size();

        const std::string who = Quote(en.name);
        en.versionMadeBy = c.record.versionMadeBy;
        uint16_t centralFlags = c.record.flags;
        en.method = c.record.method;
        en.internalAttributes = c.record.internalAttributes;
        en.externalAttributes = c.record.externalAttributes;
        const Zip64Values& z = c.z;
        en.crc = c.record.crc;
        if (nameLen == 0) throw Failure(path + ": an entry has an empty name");
        if (std::memchr(en.name.data(), 0, nameLen))
            throw Failure(path + ": " + who + " has a NUL byte in its name");
        if (centralFlags & (kFlagStrongEncryption | kFlagMaskedHeader))
            throw Failure(path + ": " + who +
                          " uses strong encryption; the extractor reads only the traditional ZIP encryption and AES");
        std::optional<AesField> aesField;
        if (en.method == kMethodAes) {
            aesField = FindAesField(en.centralExtra);
            if (!aesField || !(centralFlags & kFlagEncrypted))
                throw damaged(who + ": method 99 (AES) without a well-formed AES extra field (0x9901)");
            if (!FindExtractorMethod(aesField->method))
                throw Failure(path + ": " + who + " is AES-encrypted and" + MethodRefusal(aesField->method));
        } else if (!FindExtractorMethod(en.method) && !(convertible && IsConvertibleMethod(en.method))) {
            throw Failure(path + ": " + who + MethodRefusal(en.method));
        }
        if (z.disk != 0) throw Failure(path + ": a split or spanned archive; give the whole archive as one file");
        en.uncompressedSize = z.usize;
        en.compressedSize = z.csize;

        ReadLocalRecord(in, z.offset + d.shift, cdStart, centralFlags, aesField.has_value(), en);
        if (int cp = CheckName(en, names, path, a.notes)) codePage = cp;

        a.entries.push_back(std::move(en));
    }
    CheckRecordCount(in, d, pos);
    // Which code page the names were read in, said once, before the notes
    // on single names.
    if (codePage) a.notes.insert(a.notes.begin(), path + ": " + NameCodePageNote(names, codePage));
    SettleEntries(a, path);
    return a;
}

bool HoldsAesEntries(const InputFile& in, bool lastDisk) {
    try {
        Directory d = FindDirectory(in, lastDisk);
        size_t pos = 0;
        for (uint64_t k = 0; k < d.count; ++k)
            if (NextCentral(in, d, pos, k).record.method == kMethodAes) return true;
    } catch (const Failure&) {
    }
    return false;
}

std::vector<WalkedRecord> WalkLocalRecords(const InputFile& in, uint64_t firstRecord) {
    // One behind the other from the first, stepping over the data by the
    // local header's compressed size (a folder's only when its size is 0)
    // and the descriptor, up to anything that is not a local header.
    std::vector<WalkedRecord> walked;
    for (uint64_t at = firstRecord; at <= in.size() && in.size() - at >= kLocalHeaderSize;) {
        uint8_t lh[kLocalHeaderSize];
        in.ReadAt(at, lh, kLocalHeaderSize, "local header");
        if (LoadLe32(lh) != kSigLocal) break;
        WalkedRecord w{at, ReadLocalHeader(lh), {}};
        uint64_t nameAt = at + kLocalHeaderSize;
        if (in.size() - nameAt < uint64_t(w.header.nameLength) + w.header.extraLength) break;
        std::vector<uint8_t> nameAndExtra =
            in.ReadAt(nameAt, size_t(w.header.nameLength) + w.header.extraLength, "local header");
        w.name.assign(nameAndExtra.begin(), nameAndExtra.begin() + w.header.nameLength);
        // Sizes marked for the Zip64 block are read from it, as the extractor does.
        const uint8_t* extra = nameAndExtra.data() + w.header.nameLength;
        bool wide = HasZip64Block(extra, w.header.extraLength);
        if (w.header.uncompressedSize == kZip64Marker || w.header.compressedSize == kZip64Marker) {
            Zip64Values lz{w.header.uncompressedSize, w.header.compressedSize, 0, 0};
            if (!ReadZip64(extra, w.header.extraLength, lz)) break;
            w.header.uncompressedSize = lz.usize;
            w.header.compressedSize = lz.csize;
        }
        bool folder = !w.name.empty() && (w.name.back() == '/' || w.name.back() == '\\');
        at = nameAt + w.header.nameLength + w.header.extraLength +
             (folder && w.header.uncompressedSize != 0 ? 0 : w.header.compressedSize) +
             (w.header.HasDescriptor() ? (wide ? kZip64DescriptorSize : kDescriptorSize) : 0);
        walked.push_back(std::move(w));
    }
    return walked;
}

std::vector<std::string> RecordDisagreements(const InputFile& in, uint64_t firstRecord) {
    Directory d;
    try {
        d = FindDirectory(in);
    } catch (const Failure&) {
        return {};  // the extractor's own checks report an archive this damaged
    }
    // The local records as the extractor walks them.
    std::vector<WalkedRecord> walked = WalkLocalRecords(in, firstRecord);
    std::vector<bool> listed(walked.size());

    std::vector<std::string> found;
    size_t pos = 0;
    for (uint64_t k = 0; k < d.count; ++k) {
        CentralEntry c;
        try {
            c = NextCentral(in, d, pos, k);
        } catch (const Failure&) {
            break;  // a broken central directory: the extractor's run reports it
        }
        const std::string who = in.path() + ": " + Quote(c.name);
        EntryFields central = c.record;
        central.compressedSize = c.z.csize;
        central.uncompressedSize = c.z.usize;
        uint64_t offset = c.z.offset + d.shift;
        auto w = std::find_if(walked.begin(), walked.end(), [&](const WalkedRecord& x) { return x.offset == offset; });
        if (w == walked.end()) {
            found.push_back(who + ": the central directory puts its local header at offset " +
                            std::to_string(offset) + ", where the extractor finds none");
            continue;
        }
        listed[size_t(w - walked.begin())] = true;
        std::string difference = RecordDisagreement(w->header, w->name, central, c.name);
        if (!difference.empty()) found.push_back(who + ": local header and central directory disagree: " + difference);
    }
    for (size_t i = 0; i < walked.size(); ++i)
        if (!listed[i])
            found.push_back(in.path() + ": the local header at offset " + std::to_string(walked[i].offset) + " (" +
                            Quote(walked[i].name) + ") is not in the central directory: the extractor unpacks it, "
                            "other tools do not show it");
    return found;
}

namespace {

// Where the central directory and the end records of `a` fall when its first
// record is at file offset `base`.
struct Placement {
    DirectoryEnd end;
    uint64_t endRecords = 0;  // file offset of the end records
};

Placement Place(const Archive& a, uint64_t base) {
    uint64_t at = base;
    std::vector<uint64_t> offsets;
    for (const auto& e : a.entries) {
        offsets.push_back(at);
        at += e.LocalRecordSize();
    }
    Placement p;
    p.end.directoryOffset = at;
    for (size_t i = 0; i < a.entries.size(); ++i) at += a.entries[i].CentralRecordSize(offsets[i]);
    p.end.directorySize = at - p.end.directoryOffset;
    p.end.entries = p.end.entriesOnDisk = a.entries.size();
    p.endRecords = at;
    return p;
}

}  // namespace

uint64_t EndRecordPosition(const Archive& a, uint64_t base) {
    Placement p = Place(a, base);
    return p.endRecords + p.end.ClassicEndAt() - base;
}

uint64_t ArchiveSize(const Archive& a, uint64_t base) {
    Placement p = Place(a, base);
    return p.endRecords + p.end.RecordsSize() + a.comment.size() - base;
}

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
    throw Failure("the archive has no entry whose extra field can take the section padding");
}

void WriteArchive(const Archive& a, const InputFile& in, OutputFile& out, uint64_t base) {
    std::vector<uint64_t> offsets;
    uint64_t start = out.position();
    for (const auto& e : a.entries) {
        offsets.push_back(base + (out.position() - start));
        WriteLocalRecord(out, e, in);
    }
    DirectoryEnd end;
    end.directoryOffset = base + (out.position() - start);
    std::vector<uint8_t> directory;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto& e = a.entries[i];
        AppendCentralRecord(directory, e, e.name, e.centralExtra, e.comment, 0, offsets[i]);
        // The directory of many entries goes out in pieces.
        if (directory.size() >= (1u << 20)) {
            end.directorySize += directory.size();
            out.Write(directory);
            directory.clear();
        }
    }
    end.directorySize += directory.size();
    end.entriesOnDisk = end.entries = a.entries.size();
    AppendEndRecords(directory, end, a.comment, end.directoryOffset + end.directorySize);
    out.Write(directory);
}

}  // namespace sfxmake
