// sfxmake verify and sfxmake extract: a finished self-extractor run through
// the extractor's own core on the host. The start-up checks (self CRC, end
// record, entry point, completion marker) and the extraction run are the
// very code the .exe runs; only the platform underneath is the host's, and
// every message box the core shows is printed on stderr.
#include "commands/verify_extract.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "zip/archive_rewrite.h"
#include "io/bytes.h"
#include "finish/finished_file.h"
#include "zip/spanned_read.h"
#include "pe/config_block.h"
#include "extract/archive_io.h"
#include "extract/extract.h"
#include "extract/paths.h"
#include "io/file_io.h"
#include "pack/password_limits.h"
#include "platform/host/host_script.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/messages.h"
#include "startup/init.h"
#include "base/report.h"
#include "base/state.h"
#include "startup/winmain.h"

namespace sfxmake {

namespace {

SfxConfig ReadConfigBlock(const std::string& path);

struct RunOptions {
    std::string file;
    std::string dir;      // extract only
    std::string password;
    bool havePassword = false;
    bool overwrite = false;
};

// The file on a spanned set's last disk: SETUP.EXE itself with ".EXE"
// volumes, else the SETUP.ZIP beside it. It ends with the set's end record.
std::string LastVolume(const SpannedSet& set, bool exeVolumes) {
    std::string onDisk = LastDiskFolder(set) + "/" + set.fileName;
    return exeVolumes ? onDisk : BesideArchiveName(onDisk);
}

// Where the records of a finished file lie: in the file itself, in the .ZIP
// beside it, or in the volume on a spanned set's last disk (whose directory
// is read when it lies whole on that disk). A file that is no
// self-extractor is its own: the run reports what is wrong with it.
struct Records {
    std::string path;
    bool lastDisk = false;
};

Records RecordsOf(const std::string& file) {
    SfxConfig cfg;
    try {
        cfg = ReadConfigBlock(file);
    } catch (const Failure&) {
        return {file};
    }
    if (cfg.sfxFlags & SFX_SPANNED) {
        try {
            return {LastVolume(SetOfFile(file), (cfg.sfxFlags & SFX_EXE_VOLUMES) != 0), true};
        } catch (const Failure&) {
            return {file};
        }
    }
    if (cfg.sfxFlags & SFX_ARCHIVE_BESIDE) return {BesideArchiveName(file)};
    return {file};
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// True when the records of a finished file, wherever they lie, list an
// entry in the AES form.
bool ListsAesEntries(const std::string& file) {
    Records r = RecordsOf(file);
    return Exists(r.path) && HoldsAesEntries(InputFile(r.path), r.lastDisk);
}

RunOptions ParseRunOptions(int argc, char** argv, bool extract) {
    RunOptions o;
    std::vector<std::string> operands;
    bool optionsDone = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            if (arg.size() > 10) {
                o.password = arg.substr(11);
            } else {
                if (i + 1 >= argc) throw UsageFailure("--password needs a value");
                o.password = argv[++i];
            }
            o.havePassword = true;
        } else if (extract && arg == "--overwrite") {
            o.overwrite = true;
        } else {
            throw UsageFailure("unknown option " + arg);
        }
    }
    size_t want = extract ? 2 : 1;
    if (operands.size() != want)
        throw UsageFailure(extract ? "give FILE and DIR" : "give exactly one FILE");
    o.file = operands[0];
    if (extract) o.dir = operands[1];
    // A password the extractor could not be given is refused here too, so
    // that a file is never passed with it; the rule is that of the file's
    // entries, AES or traditional.
    if (o.havePassword)
        CheckPasswordLimits(o.password, ListsAesEntries(o.file) ? Encryption::Aes : Encryption::ZipCrypto);
    return o;
}

// The configuration block the extractor runs with, at the address its code
// links; a file with a second signature where the self check reads is
// refused (ReadLinkedConfig).
SfxConfig ReadConfigBlock(const std::string& path) { return ReadLinkedConfig(InputFile(path)).cfg; }

// The progress line on a terminal: a bar, the percentage and the file being
// written. It appears only once a run has lasted half a second, so short
// runs print nothing but their result.
// It watches the run, and hands a spanned set's disk requests to the drive.
// Its answers are sfxmake's: an existing file is kept (the run overwrites
// without asking under --overwrite), and `report` says so; a disk request
// without a drive stops the run, nobody being there to answer it.
class RunWatcher final : public RunEvents {
public:
    RunWatcher(bool enabled, DiskDrive* drive, std::function<void(const std::string&)> report)
        : enabled_(enabled), drive_(drive), report_(std::move(report)), start_(Clock::now()) {}
    ~RunWatcher() { Clear(); }

    uint32_t kept = 0;   // existing files kept

    // Removes the line, so that a message or the result starts on a clean one.
    void Clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void OnEntryStarted(const char* displayName) override {
        name_ = displayName;
        Draw(position_);
    }
    void OnMeterMoved(uint16_t position) override { Draw(position); }
    OverwriteAnswer OnAskOverwrite(const OverwriteQuestion& q) override {
        Clear();
        ++kept;
        report_("kept existing " + QuoteName(q.displayName) + " (--overwrite replaces it)");
        return OverwriteAnswer::kKeep;
    }
    DiskAnswer OnAskForDisk(const DiskRequest& r) override {
        if (drive_) return drive_->Answer(r);
        Clear();
        report_(EscapeControls(r.question));
        return DiskAnswer::kStop;
    }
    static constexpr int kBarWidth = 30;

    void Draw(uint16_t position) {
        position_ = position;
        if (!enabled_) return;
        auto now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500)) return;
        if (shown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        int filled = position * kBarWidth / 100;
        std::string bar(size_t(filled), '#');
        bar.append(size_t(kBarWidth - filled), '.');
        std::string name = QuoteName(name_, 40);
        std::fprintf(stderr, "\r\033[K[%s] %3u%%  %s", bar.c_str(), unsigned(position), name.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    bool enabled_;
    DiskDrive* drive_;
    std::function<void(const std::string&)> report_;
    bool shown_ = false;
    uint16_t position_ = 0;
    std::string name_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

// Creates dir and any missing parents, as unzip -d does.
void MakeTargetFolder(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        struct stat st;
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) throw Failure(part + " exists and is not a folder");
            continue;
        }
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            throw Failure("cannot create " + part + ": " + std::strerror(errno));
    }
}

// The path as seen from the current folder, made absolute: extract changes
// into DIR before the run, and a spanned set's later disks (or a long path's
// folder) are opened only then.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(4096);
    if (!::getcwd(cwd.data(), cwd.size())) throw Failure(std::string("cannot read the current folder: ") + std::strerror(errno));
    return std::string(cwd.data()) + "/" + path;
}

void FreeBlock(char*& p) {
    if (p) plat::Free(p);
    p = nullptr;
}

// Where the extractor (which walks the local headers) and the tools that read
// the central directory would see the file differently. The archive beside
// the extractor starts at its .ZIP's first byte.
std::vector<std::string> RecordsDisagreeing(const std::string& file, const SfxConfig& cfg) {
    bool beside = (cfg.sfxFlags & SFX_ARCHIVE_BESIDE) != 0;
    std::string records = RecordsOf(file).path;
    if (!Exists(records)) return {};
    return RecordDisagreements(InputFile(records), beside ? 0 : cfg.firstRecordOffset);
}

// The extractor's own path as the core gets it, in 260 characters: the file
// on drive A: for a spanned set (its disk 1 put in), else the host path, or
// for a longer one a drive letter that stands for the file's folder.
std::string SelfPath(const std::string& file, std::optional<DiskDrive>& drive, plat::host::Script& host) {
    std::string self = AbsolutePath(file);
    if (drive) {
        self = drive->Insert();
    } else if (self.size() >= kPathSize) {
        size_t slash = self.rfind('/');
        std::string folder = slash == std::string::npos ? "." : self.substr(0, slash + 1);
        self = "K:\\" + self.substr(slash == std::string::npos ? 0 : slash + 1);
        if (self.size() >= kPathSize) throw Failure(file + ": the file name is too long");
        host.drives['K'] = folder;
    }
    return self;
}

// The blocks of texts start-up fills in.
void AllocateTexts(RunState& rs) {
    rs.texts.title = static_cast<char*>(plat::AllocZeroed(kTitleSize));
    rs.texts.infoText = static_cast<char*>(plat::AllocZeroed(kInfoTextSize));
    rs.texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));
    if (!rs.texts.title || !rs.texts.infoText || !rs.texts.msgBuf) throw Failure("out of memory");
}

// Start-up, as the extractor checks itself before it shows its dialog: an
// empty command tail, on a host of the NT family. False when a check fails
// (the core has shown why).
bool StartUp(RunState& rs) {
    constexpr uint32_t kWindowsNt4 = 4;
    bool started = false;
    RunRecoverable([&] { started = CheckSelf(rs, "", kWindowsNt4); });
    FreeBlock(rs.texts.startupMessage);
    return started;
}

// The line a run that went well ends with.
void PrintOutcome(const RunOptions& o, bool extract, uint32_t files, uint32_t kept) {
    if (extract) {
        std::printf("%s: %u file(s) unzipped into %s", o.file.c_str(), files, o.dir.c_str());
        if (kept) std::printf(", %u existing file(s) kept", kept);
        std::printf("\n");
    } else {
        // AES entries of the AE-2 form store no CRC-32: their authentication
        // code is what was checked.
        bool aes = ListsAesEntries(o.file);
        std::printf("%s: %u file(s) verified, every CRC-32 matches%s\n", o.file.c_str(), files,
                    aes ? ", every AES authentication code too" : "");
    }
}

// A run of the core over the entries that can be read without a password:
// each local record the walk finds that is not encrypted goes through the
// extractor's ExtractEntry, as ExtractAll's walk would take it; the encrypted
// ones are stepped over. The records, the walk over them and the start-up
// checks are the other checks' part. Returns 0 or the AbortCode.
int RunReadableEntries(RunState& rs, const std::vector<WalkedRecord>& records) {
    rs.progress.bytesOut = 0;
    rs.progress.meterMark = 0;
    rs.progress.filesProcessed = 0;
    rs.progress.inRun = 1;
    ForgetKnownFolder(rs.knownFolder);
    int result = RunRecoverable([&] {
        for (const WalkedRecord& r : records) {
            if (r.header.flags & kFlagEncrypted) continue;
            // A volume checked against the digest record is read at the
            // reader's own position, a piece at a time.
            if (rs.archive.checked)
                rs.archive.at = r.offset;
            else if (plat::SeekFile(rs.archive.file, int64_t(r.offset), plat::kSeekSet) != int64_t(r.offset))
                SeekFailed(rs, r.offset);
            uint8_t sig[4];
            if (ReadArchive(rs, sig, 4) != 4 || std::memcmp(sig, rs.archive.sigLocal, 4) != 0)
                ShowFatalError(rs, GetMessageText(rs.texts, IDS_BAD_HEADER));
            ExtractEntry(rs);
        }
    });
    // Output goes nowhere in a check: an entry the run ended inside has no
    // file to remove.
    if (rs.entry.outputFile) plat::CloseFile(rs.entry.outputFile);
    rs.entry.outputFile = 0;
    rs.entry.unfinished = 0;
    rs.progress.inRun = 0;
    return result;
}

// What a run of the core decodes.
enum class Decode {
    kAll,       // every entry (a password missing or wrong stops the run)
    kReadable,  // every entry but the encrypted ones (a spanned set: none)
};

// One run of the core over FILE: start-up checks, then ExtractAll into the
// current folder (extract, after changing into DIR) or into nothing
// (verify). Returns the exit code. With `quiet`, the messages go there
// instead of stderr, and nothing else is printed; with Decode::kReadable
// the encrypted entries are stepped over (RunReadableEntries), and on a
// spanned set, whose records lie on several disks, the run ends after the
// start-up checks.
int RunCore(const char* command, const RunOptions& o, bool extract, std::vector<std::string>* quiet = nullptr,
            Decode decode = Decode::kAll) {
    auto report = [&](const std::string& text) {
        if (quiet) {
            quiet->push_back(text);
        } else {
            std::fprintf(stderr, "sfxmake %s: %s\n", command, text.c_str());
        }
    };
    // A block the extractor could not run with as found here: its own
    // check's refusal.
    SfxConfig cfg;
    try {
        cfg = ReadConfigBlock(o.file);
    } catch (const HeaderCorrupt&) {
        report(kHeaderCorruptText);
        return 1;
    }
    // The extractor unpacks what the local headers say, other tools show the
    // central directory: a file on which they differ does not pass verify.
    // (A spanned set's records lie on several disks and are not compared.)
    if (!extract && !(cfg.sfxFlags & SFX_SPANNED)) {
        std::vector<std::string> differences = RecordsDisagreeing(o.file, cfg);
        for (const std::string& d : differences) report(quiet ? d : "error: " + d);
        if (!differences.empty()) return 1;
    }
    // A spanned set is read from its disk folders, drive A: swapped at each prompt.
    std::optional<SpannedSet> set;
    if (cfg.sfxFlags & SFX_SPANNED) {
        set = SetOfFile(o.file);
        set->folder = AbsolutePath(set->folder);
    }
    plat::host::ResetHost();
    plat::host::Script& host = plat::host::Host();
    host.discardOutput = !extract;
    // File names here are UTF-8: a name marked UTF-8 is written as it is
    // stored, and the target folder given on the command line is read as
    // UTF-8 when joined with one.
    host.codePage = 65001;

    RunState rs;
    rs.settings.cfg = &cfg;
    std::optional<DiskDrive> drive;
    if (set) drive.emplace(*set);
    RunWatcher watcher(!quiet && ::isatty(STDERR_FILENO) != 0, drive ? &*drive : nullptr, report);
    rs.events = &watcher;

    // Every box the core shows ends up here: errors and notices are printed.
    // (The run's questions go to the watcher, RunWatcher.)
    host.answer = [&](const std::string& text, const std::string&, uint32_t type) -> int {
        host.boxes.clear();
        watcher.Clear();
        report(EscapeControls(text));
        // Questions get the answer that stops: nobody is there to answer them.
        switch (type & 0xF) {
            case plat::kMbOkCancel: return plat::kIdCancel;
            case plat::kMbAbortRetryIgnore: return plat::kIdAbort;
            case plat::kMbYesNo: return plat::kIdNo;
            default: return plat::kIdOk;
        }
    };

    std::snprintf(rs.archive.selfPath, kPathSize, "%s", SelfPath(o.file, drive, host).c_str());
    AllocateTexts(rs);
    if (!StartUp(rs)) {
        ShutDown(rs);
        return 1;
    }
    if (decode == Decode::kReadable && set) {
        ShutDown(rs);
        return 0;
    }

    if (extract) {
        MakeTargetFolder(o.dir);
        if (::chdir(o.dir.c_str()) != 0) throw Failure("cannot enter " + o.dir + ": " + std::strerror(errno));
    }
    // The entries' names are joined to the current folder: the target folder
    // is empty, and the core refuses every name that would leave it.
    rs.settings.targetFolder[0] = 0;
    rs.settings.overwriteAll = o.overwrite ? 1 : 0;
    std::vector<char> password;
    if (o.havePassword) {
        password.assign(o.password.begin(), o.password.end());
        password.push_back('\0');
        rs.settings.password = password.data();
        rs.settings.aesPassword = password.data();
    }
    rs.ui.meterShown = 1;

    int result = decode == Decode::kReadable
                     ? RunReadableEntries(rs, WalkLocalRecords(InputFile(RecordsOf(o.file).path),
                                                               (cfg.sfxFlags & SFX_ARCHIVE_BESIDE) ? 0
                                                                                                   : cfg.firstRecordOffset))
                     : RunExtraction(rs);
    watcher.Clear();
    uint32_t files = rs.progress.filesProcessed;
    // Cancel at a question ends the run without a message of its own.
    if (result == kAbortCancelled) report(GetMessageText(rs.texts, IDS_ABORTED));
    rs.settings.password = nullptr;
    rs.settings.aesPassword = nullptr;
    ShutDown(rs);
    if (result != 0) return 1;
    if (!quiet) PrintOutcome(o, extract, files, watcher.kept);
    return 0;
}

}  // namespace

void HelpVerify() {
    std::printf(
        "usage: sfxmake verify FILE [--password PW]\n"
        "\n"
        "Checks a self-extractor as it checks itself when run (self CRC, end record,\n"
        "entry point, completion), then decodes every entry and compares every CRC-32,\n"
        "writing nothing. Exit code 0 when all is well; otherwise the extractor's\n"
        "message on stderr and exit code 1.\n"
        "\n"
        "  --password PW   the password of encrypted entries\n"
        "\n"
        "A spanned set is read from its disk folders: FILE is SET/disk1/SETUP.EXE.\n"
        "A file built with --beside reads its archive from the .ZIP beside it.\n");
}

void HelpExtract() {
    std::printf(
        "usage: sfxmake extract FILE DIR [--password PW] [--overwrite]\n"
        "\n"
        "Unpacks a self-extractor into DIR (created when missing) with the extractor's\n"
        "own code: folders, files, modification times, CRC-32 checks. Exit code 0 when\n"
        "every entry was written; otherwise the extractor's message on stderr and exit\n"
        "code 1 (entries written before the failure stay).\n"
        "\n"
        "  --password PW   the password of encrypted entries\n"
        "  --overwrite     replace existing files (default: keep them)\n"
        "\n"
        "A file built with --beside reads its archive from the .ZIP beside it.\n");
}

std::string CheckFinishedFile(const std::string& file, const std::optional<std::string>& password, bool decode) {
    RunOptions o;
    o.file = file;
    if (password) {
        o.password = *password;
        o.havePassword = true;
    }
    std::vector<std::string> messages;
    if (RunCore("verify", o, false, &messages, decode ? Decode::kAll : Decode::kReadable) == 0) return {};
    if (messages.empty()) return "the extractor's checks fail";
    std::string all;
    for (const std::string& m : messages) all += (all.empty() ? "" : "; ") + m;
    return all;
}

int RunVerify(int argc, char** argv) { return RunCore("verify", ParseRunOptions(argc, argv, false), false); }

int RunExtract(int argc, char** argv) { return RunCore("extract", ParseRunOptions(argc, argv, true), true); }

}  // namespace sfxmake
