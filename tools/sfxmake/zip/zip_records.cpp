/*
 * Builds and parses the fixed parts of ZIP records. Each record's layout is written once, as a
 * template that hands every field and its offset to a functor: Writer stores fields into bytes
 * just grown in the output, and Reader loads them, so reading and writing share one layout. Sizes
 * and offsets are held in 64 bits. The Append functions put the ones that overflow into a Zip64
 * extra block or a Zip64 end record and write kZip64Marker in the 32-bit field, and the Size
 * functions count the same bytes before anything is written. RecordDisagreement words the mismatch
 * of a local header with its central record, and the AES helpers parse and build the 0x9901 block.
 */
#include "zip/zip_records.h"

#include <cstdio>

#include "io/bytes.h"
#include "zip/entry_names.h"
#include "extract/names.h"
#include "platform/utf8.h"

namespace sfxmake {

// name.size() + 1 units always suffice, since no UTF-8 sequence gives more 16-bit units than it
// has bytes; on a negative result each byte is widened as it stands, so a name that is not UTF-8
// is still checked for device names.
bool NamesWindowsDevice(const std::string& name) {
    std::vector<uint16_t> wide(name.size() + 1);
    if (Utf8ToWide(name.c_str(), wide.data(), uint32_t(wide.size())) < 0) {
        for (size_t i = 0; i < name.size(); ++i) wide[i] = uint8_t(name[i]);
        wide[name.size()] = 0;
    }
    return PathHasDeviceName(wide.data());
}


namespace {

// Grows out by n bytes and returns where they start.
uint8_t* Grow(std::vector<uint8_t>& out, size_t n) {
    // The pointer is valid only until out grows again, so callers fill the fixed part through it
    // before Append adds the name and extra field.
    out.resize(out.size() + n);
    return out.data() + out.size() - n;
}

// The layout of each record: every field at its offset from the signature,
// handed to `field`, which reads it (Reader) or writes it (Writer).
template <class R, class Field>
void SharedLayout(R& r, size_t at, Field&& field) {
    // The shared fields take 22 bytes: a local header places them at 4 (through 25), and a central
    // record at 6 (through 27), after its versionMadeBy.
    field(at, r.versionNeeded);
    field(at + 2, r.flags);
    field(at + 4, r.method);
    field(at + 6, r.modTime);
    field(at + 8, r.modDate);
    field(at + 10, r.crc);
    field(at + 14, r.compressedSize);
    field(at + 18, r.uncompressedSize);
}

template <class R, class Field>
void LocalLayout(R& h, Field&& field) {
    SharedLayout(h, 4, field);
    field(26, h.nameLength);
    field(28, h.extraLength);
}

template <class R, class Field>
void CentralLayout(R& c, Field&& field) {
    field(4, c.versionMadeBy);
    SharedLayout(c, 6, field);
    field(28, c.nameLength);
    field(30, c.extraLength);
    field(32, c.commentLength);
    field(34, c.disk);
    field(36, c.internalAttributes);
    field(38, c.externalAttributes);
    field(42, c.localOffset);
}

template <class R, class Field>
void EndLayout(R& e, Field&& field) {
    field(4, e.disk);
    field(6, e.directoryDisk);
    field(8, e.entriesOnDisk);
    field(10, e.entries);
    field(12, e.directorySize);
    field(16, e.directoryOffset);
    field(20, e.commentLength);
}

// A size or offset in its 32-bit field: the value, or the marker that sends
// the reader to the Zip64 block.
uint32_t Field32(uint64_t v) { return v >= kZip64Marker ? kZip64Marker : uint32_t(v); }

// Sizes and offsets are held in 64 bits and stored in 32-bit fields.
struct Writer {
    uint8_t* p;
    void operator()(size_t at, uint16_t v) const { Put16(p + at, v); }
    void operator()(size_t at, uint32_t v) const { Put32(p + at, v); }
    // A uint64_t field is stored through Field32, so a size or offset of 4 GiB - 1 or more lands
    // as kZip64Marker, and its real value has to go in a Zip64 block.
    void operator()(size_t at, uint64_t v) const { Put32(p + at, Field32(v)); }
};

struct Reader {
    const uint8_t* p;
    void operator()(size_t at, uint16_t& v) const { v = LoadLe16(p + at); }
    void operator()(size_t at, uint32_t& v) const { v = LoadLe32(p + at); }
    // Only the 32-bit field is loaded, so for an entry with a Zip64 block the read size or offset
    // is kZip64Marker, not the value in the block.
    void operator()(size_t at, uint64_t& v) const { v = LoadLe32(p + at); }
};

// Little-endian 64-bit store as two Put32 halves, the low word first.
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

// A Zip64 extra block holding `values` in their order, in front of `extra`.
std::vector<uint8_t> WithZip64Block(const std::vector<uint64_t>& values, const std::vector<uint8_t>& extra,
                                    const std::string& name) {
    // With no values, the caller's extra field comes back unchanged and no Zip64 block is written.
    if (values.empty()) return extra;
    // Block layout: id, data length, then 8 bytes per value; two values give 4 + 16 = 20 bytes,
    // the 20 that LocalHeaderSize adds.
    std::vector<uint8_t> out(4 + 8 * values.size());
    Put16(&out[0], kExtraZip64);
    Put16(&out[2], uint16_t(8 * values.size()));
    for (size_t i = 0; i < values.size(); ++i) Put64(&out[4 + 8 * i], values[i]);
    out.insert(out.end(), extra.begin(), extra.end());
    // The extra length is a 16-bit field in both records, so a longer combined extra field could
    // not be recorded.
    if (out.size() > 0xFFFF)
        throw Failure(QuoteName(name) + ": its extra field and the Zip64 sizes take more than a ZIP record holds");
    return out;
}

std::vector<uint64_t> LocalZip64Values(const EntryFields& f, bool sizesFollow) {
    if (!f.NeedsZip64Sizes()) return {};
    // With sizesFollow the block still holds two values, as zeros, so the header keeps the marker
    // in its size fields while AppendDescriptor writes the real sizes in 64 bits.
    if (sizesFollow) return {0, 0};
    // Uncompressed first, then compressed; the local block always holds both once either size
    // overflows.
    return {f.uncompressedSize, f.compressedSize};
}

std::vector<uint64_t> CentralZip64Values(const EntryFields& f, uint64_t localOffset) {
    std::vector<uint64_t> v;
    // Only values that overflow their 32-bit field go in, in the fixed order uncompressed,
    // compressed, offset. Example: a 5 GiB file compressed to 3 GiB at offset 100 gives one value,
    // and Writer puts the marker only in the uncompressed field, so the reader matches the one
    // block value to it.
    for (uint64_t x : {f.uncompressedSize, f.compressedSize, localOffset})
        if (x >= kZip64Marker) v.push_back(x);
    return v;
}

void Append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); }

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

void AppendLocalHeader(std::vector<uint8_t>& out, const EntryFields& f, const std::string& name,
                       const std::vector<uint8_t>& extra, bool sizesFollow) {
    LocalHeader h;
    static_cast<EntryFields&>(h) = f;
    std::vector<uint64_t> wide = LocalZip64Values(f, sizesFollow);
    std::vector<uint8_t> fullExtra = WithZip64Block(wide, extra, name);
    // With a Zip64 block both 32-bit size fields hold the marker, even one that would fit, since
    // the block carries both sizes; versionNeeded is raised to 45 but never lowered.
    if (!wide.empty()) {
        if (h.versionNeeded < kVersionZip64) h.versionNeeded = kVersionZip64;
        h.compressedSize = h.uncompressedSize = kZip64Marker;
    }
    // With sizesFollow the CRC is always 0; the sizes are 0 only without a Zip64 block and stay
    // the marker when there is one.
    if (sizesFollow) h.crc = 0;
    if (sizesFollow && wide.empty()) h.compressedSize = h.uncompressedSize = 0;
    h.nameLength = uint16_t(name.size());
    h.extraLength = uint16_t(fullExtra.size());
    uint8_t* p = Grow(out, kLocalHeaderSize);
    Put32(p, kSigLocal);
    LocalLayout(h, Writer{p});
    Append(out, name);
    Append(out, fullExtra);
}

uint64_t LocalHeaderSize(const EntryFields& f, size_t nameLength, size_t extraLength) {
    // Must count what AppendLocalHeader writes: the 20 bytes are the two-value Zip64 block, added
    // whenever NeedsZip64Sizes holds, whether sizesFollow is set or not.
    return kLocalHeaderSize + nameLength + extraLength + (f.NeedsZip64Sizes() ? 20 : 0);
}

void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& f) {
    // DescriptorSize and the branch below use the same NeedsZip64Sizes test, so the writes stay
    // inside the 24 or 16 bytes just grown.
    uint8_t* d = Grow(out, f.DescriptorSize());
    Put32(d, kSigDescriptor);
    Put32(d + 4, f.crc);
    if (f.NeedsZip64Sizes()) {
        Put64(d + 8, f.compressedSize);
        Put64(d + 16, f.uncompressedSize);
    } else {
        // Without Zip64 sizes both values are below the marker, so the 32-bit casts lose nothing.
        Put32(d + 8, uint32_t(f.compressedSize));
        Put32(d + 12, uint32_t(f.uncompressedSize));
    }
}

void AppendCentralRecord(std::vector<uint8_t>& out, const CentralFields& f, const std::string& name,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& comment, uint16_t disk,
                         uint64_t localOffset) {
    CentralRecord c;
    static_cast<CentralFields&>(c) = f;
    std::vector<uint64_t> wide = CentralZip64Values(f, localOffset);
    std::vector<uint8_t> fullExtra = WithZip64Block(wide, extra, name);
    // versionNeeded is only raised; versionMadeBy is written as the caller gave it.
    if (!wide.empty() && c.versionNeeded < kVersionZip64) c.versionNeeded = kVersionZip64;
    c.nameLength = uint16_t(name.size());
    c.extraLength = uint16_t(fullExtra.size());
    c.commentLength = uint16_t(comment.size());
    c.disk = disk;
    // The full offset is kept here: Writer turns it into the marker from 4 GiB - 1 on, the same
    // test CentralZip64Values used to put it in the block.
    c.localOffset = localOffset;
    uint8_t* p = Grow(out, kCentralRecordSize);
    Put32(p, kSigCentral);
    CentralLayout(c, Writer{p});
    Append(out, name);
    Append(out, fullExtra);
    Append(out, comment);
}

uint64_t CentralRecordSize(const EntryFields& f, size_t nameLength, size_t extraLength, size_t commentLength,
                           uint64_t localOffset) {
    size_t wide = CentralZip64Values(f, localOffset).size();
    // Counts as AppendCentralRecord writes: 4 block-header bytes plus 8 per overflowing value, so
    // sizes and offset all past 4 GiB add 28 bytes.
    return kCentralRecordSize + nameLength + extraLength + commentLength + (wide ? 4 + 8 * wide : 0);
}

bool DirectoryEnd::NeedsZip64() const {
    // 65535 entries still fit: so the file of a folder that always fitted
    // keeps its bytes.
    return disk > 0xFFFF || directoryDisk > 0xFFFF || entriesOnDisk > 0xFFFF || entries > 0xFFFF ||
           directorySize >= kZip64Marker || directoryOffset >= kZip64Marker;
}

size_t DirectoryEnd::RecordsSize() const {
    // Example: without Zip64 the records take 22 bytes; with it 56 + 20 + 22 = 98, and
    // ClassicEndAt is then 76.
    return (NeedsZip64() ? kZip64EndSize + kZip64LocatorSize : 0) + kEndRecordSize;
}

void AppendEndRecords(std::vector<uint8_t>& out, const DirectoryEnd& e, const std::vector<uint8_t>& comment,
                      uint64_t zip64At) {
    // Counts above 16 bits are clamped to 0xFFFF in the classic record; NeedsZip64 is true
    // whenever that happens, so the real value is in the Zip64 end record written before it.
    auto field16 = [](uint64_t v) { return v > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(v); };
    if (e.NeedsZip64()) {
        uint8_t* z = Grow(out, kZip64EndSize);
        Put32(z, kSigZip64End);
        Put64(z + 4, kZip64EndSize - 12);  // the record's size behind this field
        Put16(z + 12, kVersionZip64);      // made by
        Put16(z + 14, kVersionZip64);      // needed
        Put32(z + 16, e.disk);
        Put32(z + 20, e.directoryDisk);
        Put64(z + 24, e.entriesOnDisk);
        Put64(z + 32, e.entries);
        Put64(z + 40, e.directorySize);
        Put64(z + 48, e.directoryOffset);
        uint8_t* l = Grow(out, kZip64LocatorSize);
        Put32(l, kSigZip64Locator);
        Put32(l + 4, e.disk);  // the Zip64 end record is on the last disk
        Put64(l + 8, zip64At);
        // The total number of disks: one more than the 0-based number of the last disk.
        Put32(l + 16, e.disk + 1);
    }
    EndRecord c;
    c.disk = field16(e.disk);
    c.directoryDisk = field16(e.directoryDisk);
    c.entriesOnDisk = field16(e.entriesOnDisk);
    c.entries = field16(e.entries);
    // Field32 writes the marker for a size or offset of 4 GiB - 1 or more, the same limit
    // NeedsZip64 tests.
    c.directorySize = Field32(e.directorySize);
    c.directoryOffset = Field32(e.directoryOffset);
    c.commentLength = uint16_t(comment.size());
    uint8_t* p = Grow(out, kEndRecordSize);
    Put32(p, kSigEnd);
    EndLayout(c, Writer{p});
    Append(out, comment);
}

LocalHeader ReadLocalHeader(const uint8_t* p) {
    LocalHeader h;
    LocalLayout(h, Reader{p});
    return h;
}

CentralRecord ReadCentralRecord(const uint8_t* p) {
    CentralRecord c;
    CentralLayout(c, Reader{p});
    return c;
}

EndRecord ReadEndRecord(const uint8_t* p) {
    EndRecord e;
    EndLayout(e, Reader{p});
    return e;
}

std::string RecordDisagreement(const EntryFields& local, const std::string& localName, const EntryFields& central,
                               const std::string& centralName, bool fromDescriptor) {
    std::string out;
    // Adds one difference, after "; " when one is already there, only when the printed forms
    // differ; inDescriptor decides whether the local side is called the data descriptor.
    auto differs = [&](const char* what, const std::string& l, const std::string& c, bool inDescriptor) {
        if (l == c) return;
        if (!out.empty()) out += "; ";
        out += std::string(what) + " " + l + (inDescriptor ? " in the data descriptor, " : " in the local header, ") +
               c + " in the central directory";
    };
    // Compared as stored: two long names may look alike once shortened, and
    // then the message says where they part.
    if (localName != centralName) {
        std::string l = QuoteName(localName), c = QuoteName(centralName);
        out = "name " + l + " in the local header, " + c + " in the central directory";
        // The quoted forms match though the raw names differ, so the message gives the 1-based
        // byte where they part: names that agree in 40 bytes give "from byte 41 on", and when one
        // name is a prefix of the other, the position is one past the shorter one's end.
        if (l == c) {
            size_t at = 0;
            while (at < localName.size() && at < centralName.size() && localName[at] == centralName[at]) ++at;
            out += " (they differ from byte " + std::to_string(at + 1) + " on)";
        }
    }
    // Method and encryption are always named as the local header's, even with fromDescriptor,
    // since a data descriptor holds only the CRC-32 and the sizes.
    differs("method", std::to_string(local.method), std::to_string(central.method), false);
    differs("CRC-32", Hex(local.crc), Hex(central.crc), fromDescriptor);
    differs("compressed size", std::to_string(local.compressedSize), std::to_string(central.compressedSize),
            fromDescriptor);
    differs("size", std::to_string(local.uncompressedSize), std::to_string(central.uncompressedSize), fromDescriptor);
    differs("encryption", local.IsEncrypted() ? "on" : "off", central.IsEncrypted() ? "on" : "off", false);
    return out;
}

// Strengths 1, 2 and 3 are AES-128, -192 and -256; 0 marks an unknown strength, and FindAesField
// refuses the field on it.
size_t AesSaltSize(uint8_t strength) {
    switch (strength) {
        case 1: return 8;
        case 2: return 12;
        case 3: return 16;
        default: return 0;
    }
}

std::optional<AesField> FindAesField(const std::vector<uint8_t>& extra) {
    const uint8_t* p = extra.data();
    size_t n = extra.size();
    // Walks blocks of a 2-byte id and a 2-byte length while at least a block header's 4 bytes
    // remain; 1 to 3 trailing bytes end the walk with none.
    for (size_t i = 0; n - i >= 4;) {
        uint16_t id = LoadLe16(p + i), len = LoadLe16(p + i + 2);
        // A length running past the end of the extra field stops the search with none, so no block
        // is read out of bounds.
        if (len > n - i - 4) return std::nullopt;
        if (id == kExtraAes) {
            if (len < 7) return std::nullopt;
            const uint8_t* q = p + i + 4;
            // The 7 data bytes: version at q, vendor "AE" at q+2 and q+3, strength at q+4, method
            // at q+5 and q+6.
            AesField f{LoadLe16(q), q[4], LoadLe16(q + 5)};
            if ((f.vendorVersion != 1 && f.vendorVersion != 2) || q[2] != 'A' || q[3] != 'E' ||
                AesSaltSize(f.strength) == 0)
                return std::nullopt;
            return f;
        }
        // Skips the 4-byte header and the block's data to reach the next block.
        i += 4 + size_t(len);
    }
    return std::nullopt;
}

std::vector<uint8_t> AesExtraBlock(uint16_t realMethod) {
    // AE-2 for every entry, whatever its size: the entry then stores no
    // CRC-32 of its plain data, which would let anyone test a guess at the
    // contents (a short file's above all) without the password, and the
    // HMAC code over the encrypted data checks the entry instead.
    std::vector<uint8_t> b(11);
    Put16(&b[0], kExtraAes);
    // Data length 7, then version 2 (AE-2), vendor, strength and the real method at bytes 9 and
    // 10: 4 + 7 = 11 bytes.
    Put16(&b[2], 7);
    Put16(&b[4], 2);
    b[6] = 'A';
    b[7] = 'E';
    b[8] = kAesStrength256;
    Put16(&b[9], realMethod);
    return b;
}

}  // namespace sfxmake
