// Fuzz target: the finished-file reader. The start-up checks (self CRC,
// message catalogue, header strings, end record, entry point), then one
// extraction run over the archive (walk, entries, decryption, Deflate,
// spanned sets), all on the memory platform, where every file and folder the
// run creates must lie inside the target folder.
//
// Input: a 16-byte control block, then the finished file.
//   [0] bits 0-2: the target folder (table below; 7 = the header strings')
//       bits 3-4: where the extractor lives (C:\, a UNC share, D:\, C:\CWD)
//       bit 5: overwrite without asking; bit 6: a password is given
//       bit 7: the self-check CRC is computed by the harness, so mutated
//              files still reach the walk
//   [1] seed of the answers to questions and disk prompts
//   [2] password length (0-15); the password follows the control block
//   [3] disks of a spanned set (1-4)
//   [4..15] the sizes of the pieces the file is cut into for the disks (32
//       bits each, little-endian): the volumes, and with ".ZIP" volumes the
//       extractor on disk 1 first; for a file whose archive lies beside it,
//       the first size is the extractor's, the rest of the file its .ZIP
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/crc32.h"
#include "extract/extract.h"
#include "memory_platform.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/pe_signature.h"
#include "startup/init.h"
#include "base/messages.h"
#include "base/report.h"
#include "base/state.h"
#include "startup/winmain.h"
#include "ui/question_logic.h"

namespace {

constexpr size_t kControl = 16;

const char* const kTargets[7] = {
    "",                      // the current folder
    "out",                   // relative to it
    "C:\\",                  // a drive's root
    "C:\\out\\in",           // a folder on a drive
    "\\\\srv\\share\\out",   // a UNC folder
    "\\\\srv\\share",        // a UNC share's root
    "D:\\deep\\x\\",         // a trailing separator
};

const char* const kSelf[4] = {"C:\\SETUP.EXE", "\\\\srv\\share\\SETUP.EXE", "D:\\dist\\SETUP.EXE", "C:\\CWD\\SETUP.EXE"};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The configuration block: the first signature in the file (the self check
// refuses a file that holds another in the bytes it covers).
bool FindConfig(const uint8_t* file, size_t size, SfxConfig& cfg, size_t& at) {
    for (size_t i = 0; i + sizeof(SfxConfig) <= size; ++i) {
        if (file[i] == 'T' && memcmp(file + i, kSfxSignature, 8) == 0) {
            memcpy(&cfg, file + i, sizeof cfg);
            at = i;
            return true;
        }
    }
    return false;
}

// The CRC the self check computes, so that the harness can make it match.
uint32_t RegionCrc(const uint8_t* file, size_t size, const SfxConfig& cfg, size_t cfgAt) {
    uint32_t n = cfg.firstRecordOffset;
    if (n > size || n < 8) return 0;
    std::vector<uint8_t> block(file, file + n);
    auto zero = [&](uint64_t at, uint64_t length) {
        for (uint64_t i = at; i < at + length && i < n; ++i) block[i] = 0;
    };
    zero(cfgAt + 8, 4);
    // A signed file: the CheckSum, the certificate-table entry and the part
    // of the table inside the region count as zero.
    PeSignature sig;
    if (FindPeSignature(block.data(), n, sig)) {
        zero(sig.checkSumAt, 4);
        zero(sig.entryAt, 8);
        zero(sig.tableAt, sig.tableSize);
    }
    uint64_t start = 0;
    if (cfg.sfxFlags & SFX_CRC_SKIPS_PE_HEADERS) {
        if (n < 64) return 0;
        start = static_cast<uint64_t>(Le32(block.data() + 60)) + 248;
        if (start > n) start = n;
    }
    static Crc32Tables* tables = [] {
        auto* t = new Crc32Tables;
        BuildCrc32Tables(*t);
        return t;
    }();
    return ~UpdateCrc32(*tables, 0xFFFFFFFFu, block.data() + start, n - start);
}

struct Answers {
    uint32_t state;
    int boxes = 0;
    bool spanned = false;
    uint32_t Next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
};

int FirstNumber(const char* text) {
    while (*text && (*text < '0' || *text > '9')) ++text;
    int n = 0;
    while (*text >= '0' && *text <= '9' && n < 1000) n = n * 10 + (*text++ - '0');
    return n;
}

}  // namespace

// The run's questions as the dialog asks them, so that the answers chosen
// above (the memory platform's answerer) drive the run.
class BoxWatcher final : public RunEvents {
    OverwriteAnswer OnAskOverwrite(const OverwriteQuestion& q) override { return AskOverwriteBox(nullptr, q); }
    DiskAnswer OnAskForDisk(const DiskRequest& r) override { return AskForDiskBox(nullptr, r); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControl) return 0;
    const uint8_t* ctl = data;
    size_t pwLen = ctl[2] & 15;
    if (size < kControl + pwLen) return 0;
    std::string password(reinterpret_cast<const char*>(data + kControl), pwLen);
    const uint8_t* file = data + kControl + pwLen;
    size_t fileSize = size - kControl - pwLen;

    SfxConfig cfg;
    size_t cfgAt = 0;
    if (!FindConfig(file, fileSize, cfg, cfgAt)) return 0;
    if ((ctl[0] & 0x80) && cfg.stubCrc != 0) cfg.stubCrc = RegionCrc(file, fileSize, cfg, cfgAt);

    memfs::Reset();
    memfs::MakeFolders("\\\\srv\\share\\x");
    memfs::MakeFolders("D:\\deep");
    Answers answers{ctl[1]};
    answers.spanned = (cfg.sfxFlags & SFX_SPANNED) != 0;

    RunState rs;
    rs.settings.cfg = &cfg;
    std::string self = kSelf[(ctl[0] >> 3) & 3];
    if (answers.spanned) {
        // The set's disks: the file cut into pieces at the sizes of the
        // control block. With ".EXE" volumes disk k holds SETUP.EXE, piece k.
        // Otherwise the first size is the extractor's, SETUP.EXE on disk 1,
        // and disk k holds SETUP.ZIP, the next piece.
        bool exe = (cfg.sfxFlags & SFX_EXE_VOLUMES) != 0;
        int count = 1 + (ctl[3] & 3);
        size_t start = 0;
        int size = 0;
        auto next = [&](bool last) {
            size_t left = fileSize - start;
            size_t n = last || size >= 3 ? left : Le32(ctl + 4 + 4 * size++);
            if (n > left) n = left;
            std::vector<uint8_t> piece(file + start, file + start + n);
            start += n;
            return piece;
        };
        std::vector<memfs::Disk> disks(static_cast<size_t>(count));
        if (!exe) disks[0].push_back({"SETUP.EXE", next(false)});
        for (int k = 0; k < count; ++k) disks[k].push_back({exe ? "SETUP.EXE" : "SETUP.ZIP", next(k + 1 == count)});
        memfs::SetDisks(std::move(disks));
        memfs::InsertDisk(1);
        self = "A:\\SETUP.EXE";
    } else if (cfg.sfxFlags & SFX_ARCHIVE_BESIDE) {
        // SETUP.EXE, and the archive as SETUP.ZIP in the same folder.
        size_t n = Le32(ctl + 4) < fileSize ? Le32(ctl + 4) : fileSize;
        memfs::PutFile(self, file, n);
        memfs::PutFile(self.substr(0, self.size() - 4) + ".ZIP", file + n, fileSize - n);
    } else {
        memfs::PutFile(self, file, fileSize);
    }

    static const bool verbose = getenv("KORVEL_FUZZ_VERBOSE") != nullptr;
    memfs::SetAnswerer([&](const char* text, uint32_t type) -> int {
        if (verbose) fprintf(stderr, "box %#x: %s\n", static_cast<unsigned>(type), text);
        // A run that keeps asking is stopped, as a user would stop it.
        bool stop = ++answers.boxes > 40;
        uint32_t r = answers.Next();
        switch (type & 0xF) {
            case plat::kMbYesNoCancel: {
                if (stop) return plat::kIdCancel;
                static const int kPick[4] = {plat::kIdYes, plat::kIdNo, plat::kIdYes, plat::kIdCancel};
                return kPick[r & 3];
            }
            case plat::kMbYesNo: return stop || (r & 1) ? plat::kIdNo : plat::kIdYes;
            case plat::kMbOkCancel:
            case plat::kMbAbortRetryIgnore: {
                bool okCancel = (type & 0xF) == plat::kMbOkCancel;
                if (stop) return okCancel ? plat::kIdCancel : plat::kIdAbort;
                if (answers.spanned) {
                    // Mostly the disk asked for; now and then a wrong one, or
                    // Ignore, or giving up.
                    int disk = FirstNumber(text);
                    switch (r & 7) {
                        case 0: memfs::InsertDisk(disk + 1); break;
                        case 1: memfs::InsertDisk(0); break;
                        case 2: if (!okCancel) return plat::kIdIgnore; break;
                        case 3: return okCancel ? plat::kIdCancel : plat::kIdAbort;
                        default: memfs::InsertDisk(disk); break;
                    }
                }
                return okCancel ? plat::kIdOk : plat::kIdRetry;
            }
            default: return plat::kIdOk;
        }
    });

    snprintf(rs.archive.selfPath, kPathSize, "%s", self.c_str());
    rs.texts.title = static_cast<char*>(plat::AllocZeroed(kTitleSize));
    rs.texts.infoText = static_cast<char*>(plat::AllocZeroed(kInfoTextSize));
    rs.texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));

    bool started = false;
    RunRecoverable([&] { started = CheckSelf(rs, "", 4); });
    if (rs.texts.startupMessage) {
        plat::Free(rs.texts.startupMessage);
        rs.texts.startupMessage = nullptr;
    }
    if (started) {
        if ((ctl[0] & 7) != 7) snprintf(rs.settings.targetFolder, kPathSize, "%s", kTargets[ctl[0] & 7]);
        std::string target = rs.settings.targetFolder;
        memfs::AllowOnly(target);
        rs.settings.overwriteAll = (ctl[0] & 0x20) ? 1 : 0;
        rs.settings.askPasswordFirst = (cfg.sfxFlags & SFX_ASK_PASSWORD) ? 1 : 0;
        std::vector<char> pw(password.begin(), password.end());
        pw.push_back(0);
        if (ctl[0] & 0x40) rs.settings.password = pw.data();
        rs.ui.meterShown = 1;
        if (verbose) fprintf(stderr, "target folder \"%s\"\n", target.c_str());
        BoxWatcher watcher;
        rs.events = &watcher;
        int result = ExtractAll(rs);
        rs.events = nullptr;
        if (verbose)
            fprintf(stderr, "run %d into \"%s\": %u file(s), %u created, %llu bytes\n", result, target.c_str(),
                    rs.progress.filesProcessed, memfs::Created(), static_cast<unsigned long long>(memfs::BytesWritten()));
        rs.settings.password = nullptr;
    }
    ShutDown(rs);
    return 0;
}
