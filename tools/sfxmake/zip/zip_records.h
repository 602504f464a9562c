// The records of a ZIP archive as sfxmake reads and writes them: their
// signatures, sizes and field layout in one place. Every writer of a local
// header, data descriptor, central record or end record goes through the
// Append functions; every reader of one through the Read functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/zip_methods.h"  // kExtraAes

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
// Signature, CRC-32 and the two sizes, 32 bits each; with 64-bit sizes (an
// entry whose local header carries a Zip64 block) 24 bytes.
constexpr size_t kDescriptorSize = 16;
constexpr size_t kZip64DescriptorSize = 24;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;

constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDescriptor = 0x8;
constexpr uint16_t kFlagStrongEncryption = 0x40;
constexpr uint16_t kFlagUtf8 = 0x800;
constexpr uint16_t kFlagMaskedHeader = 0x2000;  // local values masked: strong encryption too

constexpr uint16_t kExtraZip64 = 0x0001;
// What a 32-bit size or offset field holds when the Zip64 block has the
// value, and the version a reader needs for Zip64 records.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kVersionZip64 = 45;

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
    // 64 bits wide; a record's 32-bit field holds kZip64Marker from 4 GiB - 1 on.
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;

    bool HasDescriptor() const { return (flags & kFlagDescriptor) != 0; }
    // Sizes that do not fit the 32-bit fields: the local header gets a Zip64
    // block and the data descriptor 64-bit sizes.
    bool NeedsZip64Sizes() const { return compressedSize >= kZip64Marker || uncompressedSize >= kZip64Marker; }
    size_t DescriptorSize() const { return NeedsZip64Sizes() ? kZip64DescriptorSize : kDescriptorSize; }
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
    uint64_t localOffset = 0;   // of the local header in that disk's file, as the 32-bit field holds it
};

// The classic end record's fields as stored.
struct EndRecord {
    uint16_t disk = 0;            // this (the last) disk
    uint16_t directoryDisk = 0;   // where the central directory starts
    uint16_t entriesOnDisk = 0;   // central records on this disk
    uint16_t entries = 0;
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0; // in the file of directoryDisk
    uint16_t commentLength = 0;
};

// Where the central directory ends, as the end records give it. Counts and
// sizes past the classic end record's fields go into a Zip64 end record and
// its locator in front of it (AppendEndRecords).
struct DirectoryEnd {
    uint32_t disk = 0;            // this (the last) disk
    uint32_t directoryDisk = 0;   // where the central directory starts
    uint64_t entriesOnDisk = 0;   // central records on this disk
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0; // in the file of directoryDisk

    bool NeedsZip64() const;
    // Bytes of the end records without the comment, and the offset of the
    // classic end record from their start.
    size_t RecordsSize() const;
    size_t ClassicEndAt() const { return RecordsSize() - kEndRecordSize; }
};

// The local header, then the name and extra field. With sizesFollow the CRC
// and sizes are written as 0: the data descriptor behind the data has them.
// Sizes of 4 GiB - 1 or more go into a Zip64 block in front of `extra`
// (both sizes, as a local header must have them), and nowhere else is one
// written.
void AppendLocalHeader(std::vector<uint8_t>& out, const EntryFields& f, const std::string& name,
                       const std::vector<uint8_t>& extra, bool sizesFollow = false);
// Bytes the local header, name and extra field take (AppendLocalHeader).
uint64_t LocalHeaderSize(const EntryFields& f, size_t nameLength, size_t extraLength);
// The data descriptor with its signature, of f.DescriptorSize() bytes.
void AppendDescriptor(std::vector<uint8_t>& out, const EntryFields& f);
// The central record, then the name, extra field and comment. disk and
// localOffset locate the local header. A size or offset past its 32-bit
// field goes into a Zip64 block in front of `extra`, holding just those.
void AppendCentralRecord(std::vector<uint8_t>& out, const CentralFields& f, const std::string& name,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& comment, uint16_t disk,
                         uint64_t localOffset);
// Bytes the central record takes (AppendCentralRecord).
uint64_t CentralRecordSize(const EntryFields& f, size_t nameLength, size_t extraLength, size_t commentLength,
                           uint64_t localOffset);
// The end records, then the comment: when a count, size or offset does not
// fit the classic end record (more than 65535 entries, a size or
// offset of 4 GiB - 1 or more), the Zip64 end record at file offset
// `zip64At` of the end's disk and its locator come first, and the classic
// record holds 0xFFFF or 0xFFFFFFFF in the fields that did not fit.
void AppendEndRecords(std::vector<uint8_t>& out, const DirectoryEnd& e, const std::vector<uint8_t>& comment,
                      uint64_t zip64At);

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

// The AES form of encryption (method 99): the 0x9901 extra field.
// The version that reads AES entries (5.1), for their "version needed".
constexpr uint16_t kVersionNeededAes = 51;
constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesCodeSize = 10;
// Strength 3 of the 0x9901 field: a 256-bit key.
constexpr uint8_t kAesStrength256 = 3;

// What an entry's 0x9901 field says.
struct AesField {
    uint16_t vendorVersion = 0;  // 1 (AE-1: CRC-32 kept) or 2 (AE-2: CRC-32 0)
    uint8_t strength = 0;        // 1, 2, 3: AES-128, -192, -256
    uint16_t method = 0;         // the method of the data inside the encryption
};

// The 0x9901 field among an extra field's blocks, when one is there and well
// formed (its vendor "AE", a known version and strength); otherwise none.
std::optional<AesField> FindAesField(const std::vector<uint8_t>& extra);

// Salt bytes for a strength (8, 12, 16), or 0 for an unknown one.
size_t AesSaltSize(uint8_t strength);

// The extra field block 0x9901 for an entry sfxmake encrypts: AE-2, vendor
// "AE", AES-256, the real method.
std::vector<uint8_t> AesExtraBlock(uint16_t realMethod);

}  // namespace sfxmake
