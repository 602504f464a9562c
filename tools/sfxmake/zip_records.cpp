/*
 * Writes and parses the fixed parts of ZIP local headers, data descriptors, central records and
 * the end record, with each size and offset in a 32-bit field. A template per record lists every
 * field with its offset and hands it to Writer, which stores it into bytes just grown in the
 * output, or to Reader, which loads it, so both directions share one layout. EndRecordCount
 * refuses more entries than the 16-bit count holds, and RecordDisagreement words where a local
 * header and its central record part.
 */
#include "zip_records.h"

#include <cstdio>

#include "bytes.h"
#include "entry_names.h"
#include "extract/names.h"
#include "platform/utf8.h"

namespace sfxmake {

// Throws rather than clamping: 65535 entries still pass, and 65536 fail with the count in the
// message.
uint16_t EndRecordCount(size_t entries) {
    if (entries > 0xFFFF)
        throw Failure(std::to_string(entries) + " entries; the extractor reads at most 65535");
    return uint16_t(entries);
}

bool NamesWindowsDevice(const std::string& name) {
    std::vector<uint16_t> wide(name.size() + 1);
    // The wide buffer of name.size() + 1 units always holds the converted name; on a negative
    // result each byte is widened as it stands, so a name that is not UTF-8 is still checked.
    if (Utf8ToWide(name.c_str(), wide.data(), uint32_t(wide.size())) < 0) {
        for (size_t i = 0; i < name.size(); ++i) wide[i] = uint8_t(name[i]);
        wide[name.size()] = 0;
    }
    return PathHasDeviceName(wide.data());
}


namespace {

// Grows out by n bytes and returns where they start.
uint8_t* Grow(std::vector<uint8_t>& out, size_t n) {
    // The pointer holds only until out grows again, so the fixed part is written through it before
    // Append adds the name.
    out.resize(out.size() + n);
    return out.data() + out.size() - n;
}

// The layout of each record: every field at its offset from the signature,
// handed to `field`, which reads it (Reader) or writes it (Writer).
template <class R, class Field>
void SharedLayout(R& r, size_t at, Field&& field) {
    // The shared fields take 22 bytes from `at`: 4 in a local header, 6 in a central record.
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
    // versionMadeBy sits at 4, so the shared fields start two bytes later than in a local header,
    // and every later central field is offset to match.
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

struct Writer {
    uint8_t* p;
    // Only 16- and 32-bit overloads: each field's C++ type picks its width in the record.
    void operator()(size_t at, uint16_t v) const { Put16(p + at, v); }
    void operator()(size_t at, uint32_t v) const { Put32(p + at, v); }
};

struct Reader {
    const uint8_t* p;
    void operator()(size_t at, uint16_t& v) const { v = LoadLe16(p + at); }
    void operator()(size_t at, uint32_t& v) const { v = LoadLe32(p + at); }
};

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
    // With sizesFollow the header carries 0 for the CRC and both sizes; the descriptor written
    // after the data by AppendDescriptor carries the real ones.
    if (sizesFollow) h.crc = h.compressedSize = h.uncompressedSize = 0;
    h.nameLength = uint16_t(name.size());
    h.extraLength = uint16_t(extra.size());
    uint8_t* p = Grow(out, kLocalHeaderSize);
    Put32(p, kSigLocal);
    LocalLayout(h, Writer{p});
    Append(out, name);
    Append(out, extra);
}

void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& f) {
    // Always kDescriptorSize, 16 bytes: signature, CRC-32 and the two sizes as 32-bit fields.
    uint8_t* d = Grow(out, kDescriptorSize);
    Put32(d, kSigDescriptor);
    Put32(d + 4, f.crc);
    Put32(d + 8, f.compressedSize);
    Put32(d + 12, f.uncompressedSize);
}

void AppendCentralRecord(std::vector<uint8_t>& out, const CentralFields& f, const std::string& name,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& comment, uint16_t disk,
                         uint32_t localOffset) {
    CentralRecord c;
    static_cast<CentralFields&>(c) = f;
    c.nameLength = uint16_t(name.size());
    c.extraLength = uint16_t(extra.size());
    c.commentLength = uint16_t(comment.size());
    c.disk = disk;
    c.localOffset = localOffset;
    uint8_t* p = Grow(out, kCentralRecordSize);
    Put32(p, kSigCentral);
    CentralLayout(c, Writer{p});
    Append(out, name);
    Append(out, extra);
    Append(out, comment);
}

void AppendEndRecord(std::vector<uint8_t>& out, EndRecord e, const std::vector<uint8_t>& comment) {
    // e is taken by value, so setting commentLength from the comment leaves the caller's record
    // unchanged.
    e.commentLength = uint16_t(comment.size());
    uint8_t* p = Grow(out, kEndRecordSize);
    Put32(p, kSigEnd);
    EndLayout(e, Writer{p});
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
        // byte where they part; when one name is a prefix of the other, it is one past the shorter
        // one's end.
        if (l == c) {
            size_t at = 0;
            while (at < localName.size() && at < centralName.size() && localName[at] == centralName[at]) ++at;
            out += " (they differ from byte " + std::to_string(at + 1) + " on)";
        }
    }
    // Method and encryption are always the local header's, even with fromDescriptor, since a
    // descriptor holds only the CRC-32 and the sizes.
    differs("method", std::to_string(local.method), std::to_string(central.method), false);
    differs("CRC-32", Hex(local.crc), Hex(central.crc), fromDescriptor);
    differs("compressed size", std::to_string(local.compressedSize), std::to_string(central.compressedSize),
            fromDescriptor);
    differs("size", std::to_string(local.uncompressedSize), std::to_string(central.uncompressedSize), fromDescriptor);
    differs("encryption", local.IsEncrypted() ? "on" : "off", central.IsEncrypted() ? "on" : "off", false);
    return out;
}

}  // namespace sfxmake
