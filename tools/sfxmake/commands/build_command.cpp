// sfxmake build: a finished self-extractor from the stub, the options and a
// folder or a .zip.
//
// Layout of the finished file:
//   the stub, with one more section header and its configuration block
//     filled in; zero bytes up to the file alignment;
//   section _korvel_: the header strings, then the archive rewritten so the
//     extractor can walk it (local records, central directory, end record),
//     padded to the file alignment inside the first local extra field.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "zip/archive_rewrite.h"
#include "pe/branding.h"
#include "io/bytes.h"
#include "commands/commands.h"
#include "pe/config_block.h"
#include "io/file_io.h"
#include "pack/folder_archive.h"
#include "pack/method_convert.h"
#include "pack/password_limits.h"
#include "pe/pe_image.h"
#include "finish/spanned_build.h"

namespace sfxmake {

namespace {

struct BuildOptions {
    std::string output;
    std::string stub;
    std::string input;
    HeaderStrings strings;
    uint32_t flags = 0;
    bool selfCheck = true;
    bool complete = true;
    bool query = false;
    PackOptions pack;
    bool recompress = false;
    SpannedOptions spanned;
    BrandOptions brand;
    bool beside = false;   // the archive in OUT.ZIP beside OUT.exe
};

// Longest stub accepted: far more than the extractor will ever be.
constexpr uint64_t kMaxStubSize = 64u << 20;
// The largest finished file written as one program file: below 2 GiB. Windows
// refuses to start a program file of 4 GiB or more, the section that holds
// the archive cannot reach past 4 GiB, and the Windows 95 line seeks no
// further than 2 GiB (README, "Large payloads"). Larger payloads go beside
// the extractor (--beside).
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

BuildOptions ParseBuildOptions(int argc, char** argv) {
    BuildOptions o;
    bool haveOutput = false;
    bool haveEncryption = false;
    bool optionsDone = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.input.empty()) throw UsageFailure("more than one INPUT given ('" + o.input + "', '" + arg + "')");
            o.input = arg;
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageFailure(arg + " needs a value");
            return argv[++i];
        };
        auto flag = [&](uint32_t bit) {
            if (inlineValue) throw UsageFailure(arg + " takes no value");
            o.flags |= bit;
        };
        if (arg == "-o" || arg == "--output") {
            o.output = value();
            haveOutput = true;
        } else if (arg == "--stub") {
            o.stub = value();
        } else if (arg == "--password") {
            o.pack.password = value();
        } else if (arg == "--encryption") {
            std::string v = value();
            if (v == "aes") {
                o.pack.encryption = Encryption::Aes;
            } else if (v == "zipcrypto") {
                o.pack.encryption = Encryption::ZipCrypto;
            } else {
                throw UsageFailure("--encryption takes 'aes' or 'zipcrypto', not '" + v + "'");
            }
            haveEncryption = true;
        } else if (arg == "--best") {
            flag(0);
            o.pack.strength = Strength::Best;
        } else if (arg == "--recompress") {
            flag(0);
            o.recompress = true;
        } else if (arg == "--quiet" || arg == "-q") {
            flag(0);
            o.pack.quiet = true;
        } else if (arg == "--name-codepage") {
            std::string v = value();
            char* end = nullptr;
            long cp = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || cp <= 0 || cp > 65535 || !KnownCodePage(int(cp)))
                throw UsageFailure("--name-codepage takes a code page this system converts (437, 850, 866, 932, "
                                   "1252, ...), not '" + v + "'");
            o.pack.names.codePage = int(cp);
        } else if (arg == "--folder") {
            o.strings.folder = value();
        } else if (arg == "--message") {
            o.strings.message = value();
        } else if (arg == "--title") {
            o.strings.title = value();
            o.flags |= SFX_CUSTOM_TITLE;
        } else if (arg == "--info") {
            o.strings.info = value();
        } else if (arg == "--query") {
            std::string q = value();
            if (q == "yesno") {
                o.flags = (o.flags & ~SFX_STARTUP_OKCANCEL) | SFX_STARTUP_QUERY;
            } else if (q == "okcancel") {
                o.flags |= SFX_STARTUP_QUERY | SFX_STARTUP_OKCANCEL;
            } else {
                throw UsageFailure("--query takes 'yesno' or 'okcancel', not '" + q + "'");
            }
            o.query = true;
        } else if (arg == "--setup-title") {
            flag(SFX_SETUP_TITLE);
        } else if (arg == "--overwrite") {
            flag(SFX_OVERWRITE_DEFAULT);
        } else if (arg == "--ask-password") {
            flag(SFX_ASK_PASSWORD);
        } else if (arg == "--auto") {
            flag(SFX_AUTO_UNZIP);
        } else if (arg == "--crc-skip-pe-headers") {
            flag(SFX_CRC_SKIPS_PE_HEADERS);
        } else if (arg == "--no-self-check") {
            flag(0);
            o.selfCheck = false;
        } else if (ParseSpannedOption(arg, o.spanned, value)) {
        } else if (arg == "--run") {
            o.strings.run = value();
            if (o.strings.run.empty()) throw UsageFailure("--run needs a command line");
            o.flags |= SFX_RUN_PROGRAM;
        } else if (arg == "--temp") {
            flag(SFX_RUN_IN_TEMP);
        } else if (ParseBrandOption(arg, o.brand, value)) {
            // --icon, --version-info: branding.h
        } else if (arg == "--beside") {
            flag(0);
            o.beside = true;
        } else if (arg == "--incomplete") {
            flag(0);
            o.complete = false;
        } else {
            throw UsageFailure("unknown option " + arg);
        }
    }
    CheckSpannedOptions(o.spanned);
    if (o.beside && o.spanned.on) throw UsageFailure("--beside writes one folder's pair; a spanned set has disks of its own");
    if (!haveOutput || o.output.empty())
        throw UsageFailure(o.spanned.on ? "no output folder given (-o DIR)" : "no output file given (-o OUT.exe)");
    if (o.input.empty()) throw UsageFailure("no INPUT given (a folder or a .zip)");
    // The question is the start-up message itself; without a message the
    // extractor asks nothing, which is surely not what was meant.
    if (o.query && o.strings.message.empty()) throw UsageFailure("--query needs the question as --message TEXT");
    if ((o.flags & SFX_RUN_IN_TEMP) && !(o.flags & SFX_RUN_PROGRAM))
        throw UsageFailure("--temp unpacks for the program of --run; give --run COMMAND too");
    if (o.pack.password && o.pack.password->empty()) throw UsageFailure("--password needs a non-empty password");
    if (haveEncryption && !o.pack.password)
        throw UsageFailure("--encryption chooses how --password encrypts; give --password too");
    if (o.pack.password) CheckPasswordLimits(*o.pack.password, o.pack.encryption);
    if (o.pack.password && o.pack.encryption == Encryption::Aes &&
        o.pack.password->size() > kLongestAesPasswordFor7Zip)
        PrintNotes({"--password is " + std::to_string(o.pack.password->size()) +
                    " bytes long in UTF-8: the extractor takes it, but 7-Zip opens AES entries only with "
                    "passwords of at most " + std::to_string(kLongestAesPasswordFor7Zip) + " bytes"});
    CheckHeaderStrings(o.strings);
    return o;
}

// A temporary file removed when the build ends, however it ends.
struct TempFile {
    std::string path;
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/sfxmake-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = ::mkstemp(buf.data());
        if (fd < 0) throw Failure("cannot create a temporary file in " + tmpl.substr(0, tmpl.rfind('/')));
        ::close(fd);
        path = buf.data();
    }
    ~TempFile() { ::unlink(path.c_str()); }
};

// The pair of --beside, written into a new folder beside OUT.exe under
// their final names, so that the check finds OUT.ZIP as the extractor will;
// both are moved into place only once the pair passes it. Whatever goes
// wrong, the folder and what is in it are removed.
struct PendingPair {
    std::string dir;
    std::vector<std::string> files;
    explicit PendingPair(const std::string& near) {
        size_t slash = near.rfind('/');
        std::string tmpl = (slash == std::string::npos ? std::string(".") : near.substr(0, slash)) + "/.sfxmake-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw Failure("cannot create a folder beside " + near + ": " + std::strerror(errno));
        dir = buf.data();
    }
    std::string Place(const std::string& finalPath) {
        size_t slash = finalPath.rfind('/');
        files.push_back(dir + "/" + (slash == std::string::npos ? finalPath : finalPath.substr(slash + 1)));
        return files.back();
    }
    ~PendingPair() {
        for (const std::string& f : files) ::unlink(f.c_str());
        ::rmdir(dir.c_str());
    }
};

void WriteBesidePair(const std::string& output, const std::vector<uint8_t>& image, const Archive& archive,
                     const InputFile& in, const std::function<std::string(const std::string&)>& check) {
    std::string zipPath = BesideArchiveName(output);
    PendingPair pair(output);
    std::string exeAt = pair.Place(output), zipAt = pair.Place(zipPath);
    uint64_t zipSize = 0;
    {
        OutputFile exe(exeAt);
        exe.Write(image);
        exe.Commit();
        OutputFile zip(zipAt);
        WriteArchive(archive, in, zip, 0);
        zipSize = zip.position();
        zip.Commit();
    }
    std::string problem = check(exeAt);
    if (!problem.empty()) {
        for (const auto& [from, to] : {std::pair{zipAt, zipPath}, std::pair{exeAt, output}})
            for (size_t at; (at = problem.find(from)) != std::string::npos;) problem.replace(at, from.size(), to);
        throw Failure(output + " and " + zipPath + " would not pass sfxmake verify, so they were not written: " +
                      problem);
    }
    if (::rename(zipAt.c_str(), zipPath.c_str()) != 0) throw Failure("cannot write " + zipPath + ": " + std::strerror(errno));
    if (::rename(exeAt.c_str(), output.c_str()) != 0) throw Failure("cannot write " + output + ": " + std::strerror(errno));
    std::printf("%s: %zu entries, %zu bytes; the archive beside it: %s, %llu bytes\n", output.c_str(),
                archive.entries.size(), image.size(), zipPath.c_str(), static_cast<unsigned long long>(zipSize));
}

}  // namespace

std::string BesideArchiveName(const std::string& exePath) {
    // As the extractor forms it: the last component's last '.' and what
    // follows become ".ZIP"; a name without a '.' gets ".ZIP" appended.
    size_t slash = exePath.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = exePath.rfind('.');
    if (dot == std::string::npos || dot < start) dot = exePath.size();
    return exePath.substr(0, dot) + ".ZIP";
}

// The stub as the build embedded it; a sfxmake built without the Windows tree
// carries none.
std::vector<uint8_t> EmbeddedStub() { return std::vector<uint8_t>(kEmbeddedStub, kEmbeddedStub + kEmbeddedStub_size); }

void HelpBuild() {
    std::printf(
        "usage: sfxmake build -o OUT.exe [options] INPUT\n"
        "\n"
        "Makes a self-extractor from INPUT, a folder or a .zip archive. A folder is\n"
        "packed with the strongest Deflate of libdeflate, names sorted and times taken\n"
        "from the files, so the same folder always gives the same file; a .zip keeps\n"
        "its compressed data unless --recompress is given.\n"
        "\n"
        "  -o, --output OUT.exe   the finished file\n"
        "  --stub PATH            the extractor stub (default: the one built into sfxmake)\n"
        "  --password PW          folder input: encrypt every file (asks for the password\n"
        "                         at start), with AES-256 unless --encryption says\n"
        "                         otherwise; PW as the extractor's password box takes\n"
        "                         it: for AES, UTF-8 text without control characters,\n"
        "                         at most 254 bytes (text beyond ASCII is typed on\n"
        "                         Windows NT, 2000 and later); for zipcrypto, printable\n"
        "                         ASCII (space to '~'), at most 254 characters\n"
        "  --encryption aes|zipcrypto\n"
        "                         with --password: aes (the default) writes AES-256\n"
        "                         entries (WinZip's AE-2 form), which 7-Zip, WinZip and\n"
        "                         other current tools read; zipcrypto writes the\n"
        "                         traditional ZIP encryption for old tools that read\n"
        "                         nothing else. The traditional encryption is weak: a\n"
        "                         known-plaintext attack (about 12 known bytes of one\n"
        "                         file) recovers its keys, and with them every file\n"
        "  --best                 also try zopfli on every file and keep the shorter\n"
        "                         stream: the last percent, at many times the time\n"
        "  --recompress           .zip input: pack every stored or Deflate entry again\n"
        "                         where that comes out shorter (encrypted ones stay)\n"
        "  -q, --quiet            no progress line while packing\n"
        "  --name-codepage N      .zip input: read names not marked UTF-8 in code page N\n"
        "                         (437, 850, 866, 932, 1252, ...) instead of by the\n"
        "                         maker's system (DOS, OS/2, Windows: 437; others: UTF-8\n"
        "                         where the bytes are UTF-8, else kept as stored); a\n"
        "                         Unicode Path field (0x7075) that fits goes first\n"
        "\n"
        "texts shown by the extractor:\n"
        "  --folder TEXT          default target folder (at most 260 bytes; '.' = the\n"
        "                         program's own folder)\n"
        "  --message TEXT         start-up message (at most 513 bytes)\n"
        "  --query yesno|okcancel ask the start-up message as a question\n"
        "  --title TEXT           caption of the start-up message (at most 64 bytes)\n"
        "  --setup-title          the main window takes the title (or \"Setup\")\n"
        "  --info TEXT            text of the -info box (at most 511 bytes)\n"
        "  The texts (with --run's) together take at most 1256 bytes, one NUL each\n"
        "  included.\n"
        "\n"
        "behaviour:\n"
        "  --overwrite            overwrite existing files without asking (box ticked)\n"
        "  --ask-password         ask for the password before the first run (set on its\n"
        "                         own when the archive holds encrypted entries)\n"
        "  --auto                 unzip at once and close (unless run with NOAUTO)\n"
        "  --crc-skip-pe-headers  leave the DOS and PE headers out of the self check\n"
        "  --no-self-check        no self check at all\n"
        "  --incomplete           mark the file as not completed: it refuses to run\n"
        "\n"
        "payloads larger than a program file may be (2 GiB and more):\n"
        "  --beside               write OUT.exe with the extractor alone and the archive\n"
        "                         as OUT.ZIP beside it (the name of OUT.exe with .ZIP\n"
        "                         for its extension); the two go together into one\n"
        "                         folder on a fixed disk, where OUT.exe finds OUT.ZIP.\n"
        "                         Without it a payload of 2 GiB or more is refused:\n"
        "                         a user who copies OUT.exe alone would get nothing.\n"
        "\n"
        "a program to run after unpacking (an installer):\n"
        "  --run \"COMMAND LINE\"   after a completed run, start the command line's\n"
        "                         program, a file of the archive (.exe, .bat or .cmd)\n"
        "                         named relative to the target folder, there; the rest\n"
        "                         of the line is passed as written (at most 511 bytes)\n"
        "  --temp                 with --run: unpack unattended into a new folder under\n"
        "                         TEMP, wait for the program, delete the folder and exit\n"
        "                         with the program's exit code\n");
    HelpSpanned();
    HelpBrand();
}

int RunBuild(int argc, char** argv) {
    BuildOptions o = ParseBuildOptions(argc, argv);
    std::vector<uint8_t> image;
    if (o.stub.empty()) {
        if (kEmbeddedStub_size == 0)
            throw UsageFailure("this sfxmake was built without the extractor: give one with --stub PATH");
        image = EmbeddedStub();
        o.stub = "(built in)";
    } else {
        image = ReadWholeFile(o.stub, kMaxStubSize);
    }
    // The icon and version go into the stub's resources before anything
    // reads its layout: the self check covers them, and the sections behind
    // the resources may have moved.
    if (o.brand.any()) ApplyBranding(image, o.brand, "stub " + o.stub);
    PeLayout pe = ParsePe(image, "stub " + o.stub);
    int64_t block = FindConfigBlock(image.data(), image.size());
    if (block < 0) throw Failure("stub " + o.stub + " has no configuration block (no Korvel extractor?)");
    // The extractor checks the first block in its file but runs with the one
    // it was linked with: both must be the same.
    if (FindConfigBlock(image.data() + block + 1, image.size() - size_t(block) - 1) >= 0)
        throw Failure("stub " + o.stub + " holds the configuration block signature more than once");
    if (image.size() - size_t(block) < sizeof(SfxConfig))
        throw Failure("stub " + o.stub + ": configuration block cut short");

    struct stat st;
    if (::stat(o.input.c_str(), &st) != 0) throw Failure("cannot find " + o.input);
    std::optional<TempFile> packed, converted;
    std::string zipPath = o.input;
    if (S_ISDIR(st.st_mode)) {
        if (o.recompress) throw UsageFailure("--recompress packs a .zip again; a folder is packed at its best anyway");
        if (o.pack.names.codePage)
            throw UsageFailure("--name-codepage reads the names of a .zip; a folder's names are UTF-8 already");
        packed.emplace();
        PackFolder(o.input, packed->path, o.pack);
        zipPath = packed->path;
    } else {
        if (o.pack.password) throw UsageFailure("--password encrypts a folder input; a .zip keeps the encryption it has");
        if (o.pack.strength == Strength::Best && !o.recompress)
            throw UsageFailure("--best packs a folder, or a .zip with --recompress; a .zip alone keeps its data");
        // Entries of methods the extractor cannot read become Deflate first.
        converted.emplace();
        if (ConvertMethods(o.input, converted->path, o.pack.names, o.pack.strength, o.pack.quiet)) zipPath = converted->path;
        if (o.recompress) {
            packed.emplace();
            RecompressArchive(zipPath, packed->path, o.pack);
            zipPath = packed->path;
        }
    }
    InputFile in(zipPath);
    Archive archive = ReadZipInput(in, o.pack.names);
    // A repacked .zip told its notes when it was read for packing.
    if (!o.recompress) PrintNotes(archive.notes);
    if (archive.entries.empty()) throw Failure(o.input + " holds no entries: there is nothing to extract");
    // An encrypted entry needs the password before it is reached; without
    // this flag the first run would stop at it with "No password specified".
    if (archive.anyEncrypted) o.flags |= SFX_ASK_PASSWORD;
    if (!o.strings.run.empty()) {
        std::vector<std::string> names;
        for (const ArchiveEntry& e : archive.entries) names.push_back(e.name);
        CheckRunCommand(o.strings.run, names);
    }

    // What is written must pass its own verify before it takes its name.
    // The data of encrypted entries from a .zip cannot be decoded without
    // their password, so then only the start-up checks and the records are
    // compared. A file marked incomplete refuses to start by design: it is
    // not checked.
    auto check = [&](const std::string& written) -> std::string {
        if (!o.complete) return {};
        bool decode = !archive.anyEncrypted || o.pack.password;
        return CheckFinishedFile(written, o.pack.password, decode);
    };

    std::vector<uint8_t> strings = EncodeHeaderStrings(o.strings);
    if (o.spanned.on) {
        SpannedBuild b{o.spanned, o.flags, o.selfCheck, o.complete, o.output, check};
        WriteSpannedSet(b, StubImage{std::move(image), pe, size_t(block), "stub " + o.stub}, archive, in, strings);
        return 0;
    }
    uint64_t rawOffset = AlignUp(image.size(), pe.fileAlignment);
    const uint64_t firstRecord = rawOffset + strings.size();
    uint64_t payload;
    if (o.beside) {
        // The section holds the strings alone, padded with zeros.
        payload = AlignUp(strings.size(), pe.fileAlignment);
    } else {
        payload = strings.size() + ArchiveSize(archive, firstRecord);
        uint64_t pad = AlignUp(payload, pe.fileAlignment) - payload;
        if (pad != 0 && pad < 4) pad += pe.fileAlignment;  // a padding block is at least 4 bytes
        PadArchive(archive, uint32_t(pad));
        payload += pad;
        if (rawOffset + payload > kMaxFileSize)
            throw Failure("the finished file would take " + std::to_string(rawOffset + payload) +
                          " bytes; a program file stays below 2 GiB: --beside writes the archive beside it as " +
                          BesideArchiveName(o.output));
    }

    image.resize(size_t(rawOffset), 0);
    AddPayloadSection(image, pe, uint32_t(rawOffset), uint32_t(payload), uint32_t(strings.size()), "stub " + o.stub);

    uint8_t* cfg = &image[size_t(block)];
    Put32(cfg + kCfgStubCrc, 0);
    Put32(cfg + kCfgFirstRecordOffset, uint32_t(firstRecord));
    Put32(cfg + kCfgHeaderStringsOffset, uint32_t(rawOffset));
    // Beside the extractor the archive starts at offset 0 of its own file; an
    // end record past 4 GiB there is not probed (0).
    uint64_t endRecord = o.beside ? EndRecordPosition(archive, 0) : firstRecord + EndRecordPosition(archive, firstRecord);
    Put32(cfg + kCfgEndRecordOffset, endRecord > 0xFFFFFFFFu ? 0 : uint32_t(endRecord));
    PutTotalSize(cfg, archive.totalUncompressed);
    Put32(cfg + kCfgSfxFlags, o.flags | (o.beside ? SFX_ARCHIVE_BESIDE : 0));
    Put16(cfg + kCfgCompleteMarker, o.complete ? 0xFFFF : 0);
    Put32(cfg + kCfgEntryPoint, pe.entryPoint);
    image.insert(image.end(), strings.begin(), strings.end());

    // The self check covers [start, firstRecordOffset) with stubCrc read as
    // 0; everything inside that range is final by now.
    if (o.selfCheck) {
        uint64_t start = (o.flags & SFX_CRC_SKIPS_PE_HEADERS) ? uint64_t(pe.peOffset) + 248 : 0;
        if (start > firstRecord) throw Failure("stub " + o.stub + ": PE headers reach past the archive");
        uLong crc = crc32(0L, Z_NULL, 0);
        const uint8_t* p = image.data() + start;
        for (uint64_t left = firstRecord - start; left > 0;) {
            uInt n = uInt(left > (1u << 30) ? (1u << 30) : left);
            crc = crc32(crc, p, n);
            p += n;
            left -= n;
        }
        Put32(&image[size_t(block)] + kCfgStubCrc, uint32_t(crc));
    }

    if (o.beside) {
        image.resize(size_t(rawOffset + payload), 0);
        WriteBesidePair(o.output, image, archive, in, check);
        return 0;
    }

    OutputFile out(o.output);
    out.Write(image);
    WriteArchive(archive, in, out, firstRecord);
    if (out.position() != rawOffset + payload) throw Failure("internal: archive size differs from its plan");
    std::string problem = check(out.pendingPath());
    if (!problem.empty()) {
        for (size_t at; (at = problem.find(out.pendingPath())) != std::string::npos;)
            problem.replace(at, out.pendingPath().size(), o.output);
        throw Failure(o.output + " would not pass sfxmake verify, so it was not written: " + problem);
    }
    out.Commit();
    std::printf("%s: %zu entries, %llu bytes\n", o.output.c_str(), archive.entries.size(),
                static_cast<unsigned long long>(out.position()));
    return 0;
}

}  // namespace sfxmake
