// The Authenticode signature of a PE32 file, as far as the extractor must
// know it. A signer (signtool, osslsigncode) writes the optional header's
// CheckSum and the certificate-table entry of the data directory, and
// appends the certificate table at the file's end, behind zero bytes up to
// a multiple of 8. Its own hash leaves out the two fields and the table.
#pragma once
#include <cstdint>

struct PeSignature {
    uint32_t checkSumAt;  // file offset of the 4-byte CheckSum
    uint32_t entryAt;     // file offset of the 8-byte certificate-table entry
    uint32_t tableAt;     // the entry itself: the table's file offset and size,
    uint32_t tableSize;   // as the file states them (not held against anything)
};

// How much of a file's head is looked at: the PE headers lie in the first
// KiB of every program the linkers make (SizeOfHeaders of the extractor).
inline constexpr uint32_t kPeHeadSize = 1024;

// Reads the fields from head, the file's first size bytes (of which the
// first kPeHeadSize count): an MZ header whose e_lfanew leads to "PE\0\0"
// and a PE32 optional header with the certificate entry among its directory
// entries. True when the entry is non-zero, that is, the file is signed;
// false for an unsigned file, any other file, and headers cut short.
bool FindPeSignature(const uint8_t* head, uint32_t size, PeSignature& sig);
