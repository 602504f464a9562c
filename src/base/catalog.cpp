// The message catalogue: decompressed once at start-up into a block of
// kCatalogSize bytes whose last two are guard bytes; texts looked up by index.
#include "base/catalog.h"

#include <cstring>

#include "base/buffers.h"
#include "platform/platform.h"
#include "base/report.h"
#include "base/state.h"

static constexpr uint32_t kGuard1 = kCatalogSize - 2;
static constexpr uint32_t kGuard2 = kCatalogSize - 1;

void LoadMessageCatalog(RunState& rs) { LoadMessageCatalogFrom(rs, kMessageBlock, kMessageBlockSize); }

void LoadMessageCatalogFrom(RunState& rs, const uint8_t* block, uint32_t blockSize) {
    uint8_t* work = static_cast<uint8_t*>(plat::AllocZeroed(kCatalogSize));
    if (!work) ReportHeaderCorrupt(rs);
    work[kGuard1] = 0xDE;
    work[kGuard2] = 0xAD;
    // The output is bounded at the guard bytes: a block that would decode
    // past them is refused as a corrupt header instead of overrunning.
    bool fit = DecodeInMemory(rs.io, block, blockSize, work, kGuard1);
    if (!fit || work[kGuard1] != 0xDE || work[kGuard2] != 0xAD) {
        plat::Free(work);
        ReportHeaderCorrupt(rs);
    }
    plat::OemToAnsi(reinterpret_cast<char*>(work), kMessageOffsets[IDD_MAIN]);
    rs.texts.catalog = static_cast<uint8_t*>(plat::AllocZeroed(kCatalogSize));
    if (!rs.texts.catalog) {
        plat::Free(work);
        ReportHeaderCorrupt(rs);
    }
    memcpy(rs.texts.catalog, work, kCatalogSize);
    plat::Free(work);
}

const char* GetMessageText(const Texts& texts, uint32_t index) {
    if (!texts.catalog || index >= kCatalogEntries) return "";
    return reinterpret_cast<const char*>(texts.catalog + kMessageOffsets[index]);
}
