// Start-up initialisation and the integrity checks of the extractor's own
// file. Every failure is reported once and unwinds to the start-up recovery
// point.
#include "startup/init.h"

#include <cstring>

#include "base/buffers.h"
#include "base/path_text.h"
#include "base/pe_signature.h"
#include "decode/load.h"
#include "decode/sha256.h"
#include "extract/volume.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"

namespace {

// Only the last three bytes of each record signature are kept in the
// extractor; the "P" is put in front at run time, so that the extractor's own
// bytes never hold a complete signature (the first one in a finished file is
// the archive's first record). volatile keeps the compiler from folding the
// pieces back into one constant.
volatile const char kSignatureTails[5][4] = {
    {'K', 0x03, 0x04, 0}, {'K', 0x05, 0x06, 0}, {'K', 0x01, 0x02, 0}, {'K', '0', '0', 0},
    {'K', 0x07, 0x08, 0}};

void AssembleSignature(char* sig, int tail) {
    sig[0] = 'P';
    for (int i = 0; i < 4; ++i) sig[1 + i] = kSignatureTails[tail][i];
}

// Size of the PE signature, file header and PE32 optional header.
constexpr uint32_t kPeHeadersSize = 248;
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kLfanewAt = 60;
constexpr uint32_t kEntryPointAt = 40;  // in the PE headers: 4 + 20 + 16

void EndRecordProbe(RunState& rs) {
    uint32_t at = rs.settings.cfg->endRecordOffset;
    if (plat::SeekFile(rs.archive.file, at, plat::kSeekSet) == at) {
        char sig[4];
        if (plat::ReadFile(rs.archive.file, sig, 4) == 4 && memcmp(sig, rs.archive.sigEnd, 4) == 0) return;
    }
    ShowFatalError(rs, GetMessageText(rs.texts, IDS_DAMAGED));
}

// True when the open file holds at least n bytes. The region's length comes
// from the configuration block, which is part of the file and not trusted:
// it is held against the file before a block of that size is allocated.
bool FileHolds(plat::File f, uint32_t n) {
    if (n == 0) return true;
    if (plat::SeekFile(f, n - 1, plat::kSeekSet) != n - 1) return false;
    uint8_t byte;
    return plat::ReadFile(f, &byte, 1) == 1;
}

// Takes the bytes [at, at + length) of the n-byte block as zero, as far as
// they lie inside it; at and length may come from the file.
void ZeroInBlock(uint8_t* block, uint32_t n, uint32_t at, uint32_t length) {
    if (at >= n) return;
    memset(block + at, 0, length < n - at ? length : n - at);
}

// The archive beside the extractor: the file named like it with ".ZIP" is
// opened in place of the extractor's own file. One that cannot be opened
// ends start-up with a message naming it.
void OpenBesideArchive(RunState& rs) {
    plat::CloseFile(rs.archive.file);
    rs.archive.file = 0;
    char name[kSiblingNameSize];
    SiblingFileName(rs.archive.selfPath, ".ZIP", name);
    plat::File f = plat::OpenFile(name, plat::kOpenReadDenyWrite);
    if (f == plat::kFileError) ReportWithName(rs, IDS_ARCHIVE_MISSING, name);
    rs.archive.file = f;
    // Read from its first byte on (ExtractAll), piece by piece against the
    // digest record where the file has one.
    rs.archive.checked = rs.archive.digests != nullptr;
}

}  // namespace

void OpenSelf(RunState& rs) {
    // Found by its wide name where there is one: selfPath may be a
    // shortened form of a longer path (FitSelfPath).
    plat::File f = plat::OpenOwnFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
    if (f == plat::kFileError) ReportHeaderCorrupt(rs);
    rs.archive.file = f;
}

void CheckSelfCrc(RunState& rs, uint32_t n, uint32_t expected, const uint8_t* signature) {
    if (n == 0 || !FileHolds(rs.archive.file, n)) ReportHeaderCorrupt(rs);
    uint8_t* block = static_cast<uint8_t*>(plat::AllocZeroed(n));
    if (!block) ReportHeaderCorrupt(rs);
    auto fail = [&]() {
        plat::Free(block);
        ReportHeaderCorrupt(rs);
    };
    if (plat::SeekFile(rs.archive.file, 0, plat::kSeekSet) != 0) fail();
    int32_t got = plat::ReadFile(rs.archive.file, block, n);
    if (got < 0 || static_cast<uint32_t>(got) != n) fail();

    // The signature stands exactly once in the region: that is the block's
    // place in the file. A second one (a block of other contents put into
    // zero padding) would let a reader that takes the first see another
    // archive than the one this extractor runs with: refused.
    uint32_t at = 0;
    bool found = false;
    for (uint32_t i = 0; n >= 8 && i <= n - 8; ++i) {
        if (block[i] == signature[0] && memcmp(block + i, signature, 8) == 0) {
            if (found) fail();
            found = true;
            at = i;
        }
    }
    if (!found) fail();
    // The CRC is computed with the stubCrc field taken as zero; a field that
    // would lie partly behind the region is zeroed only as far as the region
    // reaches.
    ZeroInBlock(block, n, at + 8, 4);
    // A signed file: signing wrote the CheckSum and the certificate-table
    // entry, both inside the region, after the builder computed stubCrc on
    // the unsigned file, where both are zero (sfxmake writes them so). With
    // a non-zero entry both are therefore taken as zero: the bytes
    // Authenticode's own hash leaves out. The table itself is accepted only
    // where a signer puts it, appended behind everything else: behind the
    // region, 8-byte aligned, ending at the file's end. An entry naming any
    // other range (the header strings, zero padding) would leave that range
    // out of the signature's hash, and is refused. A file whose entry is
    // zero is checked as it stands.
    PeSignature sig;
    if (FindPeSignature(block, n, sig)) {
        // (A size that wraps past 4 GiB names nothing inside the region.)
        uint32_t end = sig.tableAt + sig.tableSize;
        if (sig.tableAt < n || (sig.tableAt & 7) || !FileHolds(rs.archive.file, end) ||
            FileHolds(rs.archive.file, end + 1))
            fail();
        ZeroInBlock(block, n, sig.checkSumAt, 4);
        ZeroInBlock(block, n, sig.entryAt, 8);
    }

    uint64_t start = 0;
    if (rs.settings.cfg->sfxFlags & SFX_CRC_SKIPS_PE_HEADERS) {
        // Without a complete DOS header there are no PE headers to skip.
        if (n < kDosHeaderSize) fail();
        start = static_cast<uint64_t>(LoadLe32(block + kLfanewAt)) + kPeHeadersSize;
        if (start > n) start = n;
    }
    rs.io.crc = 0xFFFFFFFFu;
    UpdateCrc(rs.io, block + start, static_cast<uint32_t>(n - start));
    uint32_t crc = ~rs.io.crc;
    if (expected != 0 && crc != expected) fail();
    // The digest record of an archive outside this file lies in the region
    // just read, in front of the header strings: it stays in memory for the
    // run, with a buffer for the pieces it checks.
    const SfxConfig& cfg = *rs.settings.cfg;
    uint32_t record = cfg.digestsOffset, strings = cfg.headerStringsOffset;
    if (record == 0) {
        plat::Free(block);
        return;
    }
    // At least its two counts, in front of the strings; its slots (V times
    // S digests, sfx_config.h) lie inside it.
    uint32_t length = strings - record;
    if (record > strings || length < 8 || strings > n || !(rs.archive.piece = static_cast<uint8_t*>(plat::AllocZeroed(kDigestPiece))))
        fail();
    memmove(block, block + record, length);
    if (uint64_t(LoadLe32(block)) * LoadLe32(block + 4) > (length - 8) / kSha256Size) fail();
    rs.archive.digests = block;
}

bool CheckEntryPoint(RunState& rs) {
    uint8_t* headers = static_cast<uint8_t*>(plat::AllocZeroed(kPeHeadersSize));
    if (!headers) return false;
    bool match = false;
    plat::File f = plat::OpenOwnFile(rs.archive.selfPath, plat::kOpenReadDenyNone);
    if (f != plat::kFileError) {
        if (plat::ReadFile(f, headers, kDosHeaderSize) == static_cast<int32_t>(kDosHeaderSize)) {
            uint32_t lfanew = LoadLe32(headers + kLfanewAt);
            if (plat::SeekFile(f, lfanew, plat::kSeekSet) == lfanew &&
                plat::ReadFile(f, headers, kPeHeadersSize) == static_cast<int32_t>(kPeHeadersSize))
                match = LoadLe32(headers + kEntryPointAt) == rs.settings.cfg->entryPoint;
        }
        plat::CloseFile(f);
    }
    plat::Free(headers);
    return match;
}

void InitExtractor(RunState& rs) {
    AssembleSignature(rs.archive.sigLocal, 0);
    AssembleSignature(rs.archive.sigEnd, 1);
    AssembleSignature(rs.archive.sigCentral, 2);
    AssembleSignature(rs.archive.sigSpan, 3);
    AssembleSignature(rs.archive.sigDescriptor, 4);

    BuildCrcTable(rs.io);
    OpenSelf(rs);
    const SfxConfig& cfg = *rs.settings.cfg;
    if (cfg.stubCrc != 0 || cfg.digestsOffset != 0)
        CheckSelfCrc(rs, cfg.firstRecordOffset, cfg.stubCrc, cfg.sfxSignature);

    rs.archive.spanned = (cfg.sfxFlags & SFX_SPANNED) ? 1 : 0;
    rs.archive.exeVolumes = (cfg.sfxFlags & SFX_EXE_VOLUMES) ? 1 : 0;
    rs.archive.beside = (cfg.sfxFlags & SFX_ARCHIVE_BESIDE) && !rs.archive.spanned ? 1 : 0;

    AllocIoBuffers(rs.io);
    if (!rs.io.window || !rs.io.inBuf) ReportHeaderCorrupt(rs);

    LoadMessageCatalog(rs);
    // A spanned set starts on disk 1, whose file is named like the extractor.
    if (rs.archive.spanned) RequestVolume(rs, 1, 1);
    ReadHeaderStrings(rs);
    // From here on the archive is read from the ".ZIP" beside the extractor.
    if (rs.archive.beside) OpenBesideArchive(rs);

    // A spanned set's end record lies on its last disk; 0 means no probe.
    if (rs.archive.spanned || cfg.endRecordOffset == 0) return;
    EndRecordProbe(rs);
}
