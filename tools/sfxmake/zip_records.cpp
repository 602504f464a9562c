#include "zip_records.h"

#include <cstdio>

#include "bytes.h"

namespace sfxmake {

namespace {

// Grows out by n bytes and returns where they start.
uint8_t* Grow(std::vector<uint8_t>& out, size_t n) {
    out.resize(out.size() + n);
    return out.data() + out.size() - n;
}

// The fields a local header and a central record share, in the same order
// in both: version needed .. uncompressed size.
void PutShared(uint8_t* p, const EntryFields& f, bool sizesFollow) {
    Put16(p, f.versionNeeded);
    Put16(p + 2, f.flags);
    Put16(p + 4, f.method);
    Put16(p + 6, f.modTime);
    Put16(p + 8, f.modDate);
    Put32(p + 10, sizesFollow ? 0 : f.crc);
    Put32(p + 14, sizesFollow ? 0 : f.compressedSize);
    Put32(p + 18, sizesFollow ? 0 : f.uncompressedSize);
}

void GetShared(const uint8_t* p, EntryFields& f) {
    f.versionNeeded = Get16(p);
    f.flags = Get16(p + 2);
    f.method = Get16(p + 4);
    f.modTime = Get16(p + 6);
    f.modDate = Get16(p + 8);
    f.crc = Get32(p + 10);
    f.compressedSize = Get32(p + 14);
    f.uncompressedSize = Get32(p + 18);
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
    uint8_t* h = Grow(out, kLocalHeaderSize);
    Put32(h, kSigLocal);
    PutShared(h + 4, f, sizesFollow);
    Put16(h + 26, uint16_t(name.size()));
    Put16(h + 28, uint16_t(extra.size()));
    Append(out, name);
    Append(out, extra);
}

void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& f) {
    uint8_t* d = Grow(out, kDescriptorSize);
    Put32(d, kSigDescriptor);
    Put32(d + 4, f.crc);
    Put32(d + 8, f.compressedSize);
    Put32(d + 12, f.uncompressedSize);
}

void AppendCentralRecord(std::vector<uint8_t>& out, const CentralFields& f, const std::string& name,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& comment, uint16_t disk,
                         uint32_t localOffset) {
    uint8_t* h = Grow(out, kCentralRecordSize);
    Put32(h, kSigCentral);
    Put16(h + 4, f.versionMadeBy);
    PutShared(h + 6, f, false);
    Put16(h + 28, uint16_t(name.size()));
    Put16(h + 30, uint16_t(extra.size()));
    Put16(h + 32, uint16_t(comment.size()));
    Put16(h + 34, disk);
    Put16(h + 36, f.internalAttributes);
    Put32(h + 38, f.externalAttributes);
    Put32(h + 42, localOffset);
    Append(out, name);
    Append(out, extra);
    Append(out, comment);
}

void AppendEndRecord(std::vector<uint8_t>& out, EndRecord e, const std::vector<uint8_t>& comment) {
    uint8_t* h = Grow(out, kEndRecordSize);
    Put32(h, kSigEnd);
    Put16(h + 4, e.disk);
    Put16(h + 6, e.directoryDisk);
    Put16(h + 8, e.entriesOnDisk);
    Put16(h + 10, e.entries);
    Put32(h + 12, e.directorySize);
    Put32(h + 16, e.directoryOffset);
    Put16(h + 20, uint16_t(comment.size()));
    Append(out, comment);
}

LocalHeader ReadLocalHeader(const uint8_t* p) {
    LocalHeader h;
    GetShared(p + 4, h);
    h.nameLength = Get16(p + 26);
    h.extraLength = Get16(p + 28);
    return h;
}

CentralRecord ReadCentralRecord(const uint8_t* p) {
    CentralRecord c;
    c.versionMadeBy = Get16(p + 4);
    GetShared(p + 6, c);
    c.nameLength = Get16(p + 28);
    c.extraLength = Get16(p + 30);
    c.commentLength = Get16(p + 32);
    c.disk = Get16(p + 34);
    c.internalAttributes = Get16(p + 36);
    c.externalAttributes = Get32(p + 38);
    c.localOffset = Get32(p + 42);
    return c;
}

EndRecord ReadEndRecord(const uint8_t* p) {
    EndRecord e;
    e.disk = Get16(p + 4);
    e.directoryDisk = Get16(p + 6);
    e.entriesOnDisk = Get16(p + 8);
    e.entries = Get16(p + 10);
    e.directorySize = Get32(p + 12);
    e.directoryOffset = Get32(p + 16);
    e.commentLength = Get16(p + 20);
    return e;
}

std::string RecordDisagreement(const EntryFields& local, const std::string& localName, const EntryFields& central,
                               const std::string& centralName, bool fromDescriptor) {
    std::string out;
    auto differs = [&](const char* what, const std::string& l, const std::string& c, bool inDescriptor) {
        if (l == c) return;
        if (!out.empty()) out += "; ";
        out += std::string(what) + " " + l + (inDescriptor ? " in the data descriptor, " : " in the local header, ") +
               c + " in the central directory";
    };
    differs("name", "\"" + localName + "\"", "\"" + centralName + "\"", false);
    differs("method", std::to_string(local.method), std::to_string(central.method), false);
    differs("CRC-32", Hex(local.crc), Hex(central.crc), fromDescriptor);
    differs("compressed size", std::to_string(local.compressedSize), std::to_string(central.compressedSize),
            fromDescriptor);
    differs("size", std::to_string(local.uncompressedSize), std::to_string(central.uncompressedSize), fromDescriptor);
    differs("encryption", local.IsEncrypted() ? "on" : "off", central.IsEncrypted() ? "on" : "off", false);
    return out;
}

}  // namespace sfxmake
