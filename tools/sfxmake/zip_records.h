// The records of a ZIP archive as sfxmake reads and writes them: their
// signatures, sizes and field layout in one place. Every writer of a local
// header, data descriptor, central record or end record goes through the
// Append functions; every reader of one through the Read functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sfxmake {

constexpr uint32_t kSigLocal = 0x04034B50;
constexpr uint32_t kSigCentral = 0x02014B50;
constexpr uint32_t kSigEnd = 0x06054B50;
// Also the spanning signature that opens the data of a spanned archive.
constexpr uint32_t kSigDescriptor = 0x08074B50;
constexpr uint32_t kSigZip64End = 0x06064B50;
constexpr uint32_t kSigZip64Locator = 0x07064B50;

// Fixed parts, signatures included; names, extra fields and comments follow.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kEndRecordSize = 22;
// Signature, CRC-32 and the two sizes, 32 bits each: the form sfxmake writes.
constexpr size_t kDescriptorSize = 16;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;

constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDescriptor = 0x8;
constexpr uint16_t kFlagStrongEncryption = 0x40;
constexpr uint16_t kFlagUtf8 = 0x800;
constexpr uint16_t kFlagMaskedHeader = 0x2000;  // local values masked: strong encryption too

constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraAes = 0x9901;

// True when Windows would take a component of the entry name for a device
// (NUL, COM1.log, ...): the extractor refuses such an entry. The name is
// read as UTF-8, or byte by byte where it is not UTF-8.
bool NamesWindowsDevice(const std::string& name);

// What a local header and a central record both say of an entry.
struct EntryFields {
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t modTime = 0;
    uint16_t modDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;

    bool HasDescriptor() const { return (flags & kFlagDescriptor) != 0; }
    bool IsEncrypted() const { return (flags & kFlagEncrypted) != 0; }
};

// What the central record adds.
struct CentralFields : EntryFields {
    uint16_t versionMadeBy = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
};

struct LocalHeader : EntryFields {
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
};

struct CentralRecord : CentralFields {
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t disk = 0;          // of the local header, counted from 0
    uint32_t localOffset = 0;   // of the local header in that disk's file
};

struct EndRecord {
    uint16_t disk = 0;            // this (the last) disk
    uint16_t directoryDisk = 0;   // where the central directory starts
    uint16_t entriesOnDisk = 0;   // central records on this disk
    uint16_t entries = 0;
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0; // in the file of directoryDisk
    uint16_t commentLength = 0;
};

// The local header, then the name and extra field. With sizesFollow the CRC
// and sizes are written as 0: the data descriptor behind the data has them.
void AppendLocalHeader(std::vector<uint8_t>& out, const EntryFields& f, const std::string& name,
                       const std::vector<uint8_t>& extra, bool sizesFollow = false);
// The data descriptor with its signature.
void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& f);
// The central record, then the name, extra field and comment. disk and
// localOffset locate the local header.
void AppendCentralRecord(std::vector<uint8_t>& out, const CentralFields& f, const std::string& name,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& comment, uint16_t disk,
                         uint32_t localOffset);
// An entry count for the end record's 16-bit fields. Past 65535 the count
// would wrap and the archive would silently hold fewer entries than written:
// refused (Failure) instead, until the archive is written with Zip64 records.
uint16_t EndRecordCount(size_t entries);
// The end record, then the comment (its length taken from the comment).
void AppendEndRecord(std::vector<uint8_t>& out, EndRecord e, const std::vector<uint8_t>& comment);

// The fixed parts from their first byte, the signature (which the caller has
// checked); p holds at least the fixed part's size.
LocalHeader ReadLocalHeader(const uint8_t* p);
CentralRecord ReadCentralRecord(const uint8_t* p);
EndRecord ReadEndRecord(const uint8_t* p);

// Where a local header disagrees with the central record of its entry, each
// difference as `CRC-32 0x0A1B2C3D in the local header, 0x0A1B2C3E in the
// central directory`, joined by "; "; empty when name, method, CRC-32, both
// sizes and the encryption flag agree. With fromDescriptor, local's CRC-32
// and sizes are a data descriptor's and are named so.
std::string RecordDisagreement(const EntryFields& local, const std::string& localName, const EntryFields& central,
                               const std::string& centralName, bool fromDescriptor = false);

}  // namespace sfxmake
