#include "base/pe_signature.h"

#include "decode/load.h"

namespace {

constexpr uint32_t kLfanewAt = 60;
constexpr uint32_t kOptionalAt = 24;      // behind "PE\0\0" and the file header
constexpr uint32_t kCheckSumAt = 64;      // in the optional header
constexpr uint32_t kRvaCountAt = 92;
constexpr uint32_t kCertEntryAt = 128;    // directory entry 4, in a PE32 optional header
constexpr uint32_t kCertEntry = 4;
constexpr uint32_t kHeadersNeeded = kOptionalAt + kCertEntryAt + 8;

}  // namespace

bool FindPeSignature(const uint8_t* head, uint32_t size, PeSignature& sig) {
    if (size > kPeHeadSize) size = kPeHeadSize;
    if (size < kLfanewAt + 4 || head[0] != 'M' || head[1] != 'Z') return false;
    // e_lfanew comes from the file: held against what was read before use.
    uint32_t pe = LoadLe32(head + kLfanewAt);
    if (pe > size || size - pe < kHeadersNeeded) return false;
    const uint8_t* opt = head + pe + kOptionalAt;
    if (LoadLe32(head + pe) != 0x4550 || LoadLe16(opt) != 0x10B || LoadLe32(opt + kRvaCountAt) <= kCertEntry)
        return false;
    sig.checkSumAt = pe + kOptionalAt + kCheckSumAt;
    sig.entryAt = pe + kOptionalAt + kCertEntryAt;
    sig.tableAt = LoadLe32(opt + kCertEntryAt);
    sig.tableSize = LoadLe32(opt + kCertEntryAt + 4);
    return (sig.tableAt | sig.tableSize) != 0;
}
