// sfxmake build: a finished self-extractor from the stub, the options and a
// folder or a .zip.
//
// Layout of the finished file:
//   the stub, with one more section header and its configuration block
//     filled in; zero bytes up to the file alignment;
//   section _korvel_: the header strings, then the archive rewritten so the
//     extractor can walk it (local records, central directory, end record),
//     padded to the file alignment inside the first local extra field.
#include "commands/build_command.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "commands/verify_extract.h"
#include "finish/finished_file.h"
#include "finish/spanned_build.h"
#include "io/bytes.h"
#include "io/file_io.h"
#include "io/temp_files.h"
#include "pack/folder_archive.h"
#include "pack/method_convert.h"
#include "pack/password_limits.h"
#include "pe/branding.h"
#include "pe/config_block.h"
#include "pe/pe_image.h"
#include "zip/archive_rewrite.h"
#include "zip/oem_code_page.h"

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
    bool encryptionGiven = false;  // --encryption, which needs --password
    bool recompress = false;
    bool allowExpansion = false;  // converted entries may expand beyond 1000 to 1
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

// One option of the command line as it is read: its name, and its value,
// given inline (--title=TEXT) or as the next argument.
class Option {
public:
    Option(const std::string& arg, int& i, int argc, char** argv) : name_(arg), i_(i), argc_(argc), argv_(argv) {
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue_ = arg.substr(eq + 1);
            name_.resize(eq);
        }
    }
    const std::string& name() const { return name_; }
    bool Is(const char* name) const { return name_ == name; }
    std::string Value() {
        if (inlineValue_) return *inlineValue_;
        if (i_ + 1 >= argc_) throw UsageFailure(name_ + " needs a value");
        return argv_[++i_];
    }
    // For an option that is a switch: refuses a value given inline.
    void NoValue() const {
        if (inlineValue_) throw UsageFailure(name_ + " takes no value");
    }

private:
    std::string name_;
    std::optional<std::string> inlineValue_;
    int& i_;
    int argc_;
    char** argv_;
};

// The options of what goes in and how it is packed.
bool ParseInputOption(Option& a, BuildOptions& o) {
    if (a.Is("-o") || a.Is("--output")) {
        o.output = a.Value();
    } else if (a.Is("--stub")) {
        o.stub = a.Value();
    } else if (a.Is("--password")) {
        o.pack.password = a.Value();
    } else if (a.Is("--encryption")) {
        std::string v = a.Value();
        if (v == "aes") {
            o.pack.encryption = Encryption::Aes;
        } else if (v == "zipcrypto") {
            o.pack.encryption = Encryption::ZipCrypto;
        } else {
            throw UsageFailure("--encryption takes 'aes' or 'zipcrypto', not '" + v + "'");
        }
        o.encryptionGiven = true;
    } else if (a.Is("--best")) {
        a.NoValue();
        o.pack.strength = Strength::Best;
    } else if (a.Is("--recompress")) {
        a.NoValue();
        o.recompress = true;
    } else if (a.Is("--allow-expansion")) {
        a.NoValue();
        o.allowExpansion = true;
    } else if (a.Is("--quiet") || a.Is("-q")) {
        a.NoValue();
        o.pack.quiet = true;
    } else if (a.Is("--name-codepage")) {
        std::string v = a.Value();
        char* end = nullptr;
        long cp = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || cp <= 0 || cp > 65535 || !KnownCodePage(int(cp)))
            throw UsageFailure("--name-codepage takes a code page this system converts (437, 850, 866, 932, "
                               "1252, ...), not '" + v + "'");
        o.pack.names.codePage = int(cp);
    } else {
        return false;
    }
    return true;
}

// The texts the extractor shows, and the program it runs.
bool ParseTextOption(Option& a, BuildOptions& o) {
    if (a.Is("--folder")) {
        o.strings.folder = a.Value();
    } else if (a.Is("--message")) {
        o.strings.message = a.Value();
    } else if (a.Is("--title")) {
        o.strings.title = a.Value();
        o.flags |= SFX_CUSTOM_TITLE;
    } else if (a.Is("--info")) {
        o.strings.info = a.Value();
    } else if (a.Is("--query")) {
        std::string q = a.Value();
        if (q == "yesno") {
            o.flags = (o.flags & ~SFX_STARTUP_OKCANCEL) | SFX_STARTUP_QUERY;
        } else if (q == "okcancel") {
            o.flags |= SFX_STARTUP_QUERY | SFX_STARTUP_OKCANCEL;
        } else {
            throw UsageFailure("--query takes 'yesno' or 'okcancel', not '" + q + "'");
        }
        o.query = true;
    } else if (a.Is("--run")) {
        o.strings.run = a.Value();
        if (o.strings.run.empty()) throw UsageFailure("--run needs a command line");
        o.flags |= SFX_RUN_PROGRAM;
    } else {
        return false;
    }
    return true;
}

// The switches of the extractor's behaviour and of the finished file's form.
bool ParseSwitch(Option& a, BuildOptions& o) {
    static const struct {
        const char* name;
        uint32_t flag;
    } kFlags[] = {{"--setup-title", SFX_SETUP_TITLE},  {"--overwrite", SFX_OVERWRITE_DEFAULT},
                  {"--ask-password", SFX_ASK_PASSWORD}, {"--auto", SFX_AUTO_UNZIP},
                  {"--crc-skip-pe-headers", SFX_CRC_SKIPS_PE_HEADERS}, {"--temp", SFX_RUN_IN_TEMP}};
    for (const auto& f : kFlags) {
        if (!a.Is(f.name)) continue;
        a.NoValue();
        o.flags |= f.flag;
        return true;
    }
    if (a.Is("--no-self-check")) {
        a.NoValue();
        o.selfCheck = false;
    } else if (a.Is("--beside")) {
        a.NoValue();
        o.beside = true;
    } else if (a.Is("--incomplete")) {
        a.NoValue();
        o.complete = false;
    } else {
        return false;
    }
    return true;
}

// The options against one another, once all are read.
void CheckBuildOptions(const BuildOptions& o) {
    CheckSpannedOptions(o.spanned);
    if (o.beside && o.spanned.on) throw UsageFailure("--beside writes one folder's pair; a spanned set has disks of its own");
    if (o.output.empty())
        throw UsageFailure(o.spanned.on ? "no output folder given (-o DIR)" : "no output file given (-o OUT.exe)");
    if (o.input.empty()) throw UsageFailure("no INPUT given (a folder or a .zip)");
    // The question is the start-up message itself; without a message the
    // extractor asks nothing, which is surely not what was meant.
    if (o.query && o.strings.message.empty()) throw UsageFailure("--query needs the question as --message TEXT");
    if ((o.flags & SFX_RUN_IN_TEMP) && !(o.flags & SFX_RUN_PROGRAM))
        throw UsageFailure("--temp unpacks for the program of --run; give --run COMMAND too");
    if (o.pack.password && o.pack.password->empty()) throw UsageFailure("--password needs a non-empty password");
    if (o.encryptionGiven && !o.pack.password)
        throw UsageFailure("--encryption chooses how --password encrypts; give --password too");
    if (o.pack.password) CheckPasswordLimits(*o.pack.password, o.pack.encryption);
    if (o.pack.password && o.pack.encryption == Encryption::Aes &&
        o.pack.password->size() > kLongestAesPasswordFor7Zip)
        PrintNotes({"--password is " + std::to_string(o.pack.password->size()) +
                    " bytes long in UTF-8: the extractor takes it, but 7-Zip opens AES entries only with "
                    "passwords of at most " + std::to_string(kLongestAesPasswordFor7Zip) + " bytes"});
    CheckHeaderStrings(o.strings);
}

BuildOptions ParseBuildOptions(int argc, char** argv) {
    BuildOptions o;
    // Names a DOS or Windows archiver stored without the UTF-8 flag are read
    // in the OEM code page of this system's language, as the publisher's
    // own archiver on a system of that language wrote them.
    OemCodePage oem = SystemOemCodePage();
    o.pack.names.oemCodePage = oem.codePage;
    o.pack.names.oemSource = oem.source;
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
        Option a(arg, i, argc, argv);
        auto value = [&] { return a.Value(); };
        // --volume-size, --exe-volumes, ...: spanned_build.h; --icon, --version-info: branding.h
        if (!ParseInputOption(a, o) && !ParseTextOption(a, o) && !ParseSwitch(a, o) &&
            !ParseSpannedOption(a.name(), o.spanned, value) && !ParseBrandOption(a.name(), o.brand, value))
            throw UsageFailure("unknown option " + a.name());
    }
    CheckBuildOptions(o);
    return o;
}

// The stub as the build embedded it; a sfxmake built without the Windows tree
// carries none.
std::vector<uint8_t> EmbeddedStub() { return std::vector<uint8_t>(kEmbeddedStub, kEmbeddedStub + kEmbeddedStub_size); }

// The stub of --stub, else the one built in: branded, its layout read, its
// configuration block found.
StubImage LoadStub(const BuildOptions& o) {
    StubImage stub;
    if (o.stub.empty()) {
        if (kEmbeddedStub_size == 0)
            throw UsageFailure("this sfxmake was built without the extractor: give one with --stub PATH");
        stub.bytes = EmbeddedStub();
        stub.what = "stub (built in)";
    } else {
        stub.bytes = ReadWholeFile(o.stub, kMaxStubSize);
        stub.what = "stub " + o.stub;
    }
    std::vector<uint8_t>& image = stub.bytes;
    // The icon and version go into the stub's resources before anything
    // reads its layout: the self check covers them, and the sections behind
    // the resources may have moved.
    if (o.brand.any()) ApplyBranding(image, o.brand, stub.what);
    stub.pe = ParsePe(image, stub.what);
    // The block is filled in where the extractor's code reads it, as sfxmake
    // info and verify find it; its self check refuses a file that holds the
    // signature anywhere else in front of the archive.
    stub.block = LinkedConfigBlock(image, stub.what);
    if (OtherSignature(image.data(), image.size(), stub.block) >= 0)
        throw Failure(stub.what + " holds the configuration block signature more than once");
    return stub;
}

// The .zip the finished file is made from: INPUT itself, or a temporary one
// that holds a folder packed, or a .zip's entries converted to Deflate or
// packed again.
struct ZipSource {
    std::optional<TempFile> packed, converted;
    std::string path;
};

ZipSource MakeZipSource(const BuildOptions& o) {
    struct stat st;
    if (::stat(o.input.c_str(), &st) != 0) throw Failure("cannot find " + o.input);
    ZipSource z;
    z.path = o.input;
    if (S_ISDIR(st.st_mode)) {
        if (o.recompress) throw UsageFailure("--recompress packs a .zip again; a folder is packed at its best anyway");
        if (o.pack.names.codePage)
            throw UsageFailure("--name-codepage reads the names of a .zip; a folder's names are UTF-8 already");
        if (o.allowExpansion)
            throw UsageFailure("--allow-expansion lets a .zip's entries of other methods expand when they are "
                               "converted; a folder's files are packed as they are");
        z.packed.emplace();
        PackFolder(o.input, z.packed->path(), o.pack);
        z.path = z.packed->path();
        return z;
    }
    if (o.pack.password) throw UsageFailure("--password encrypts a folder input; a .zip keeps the encryption it has");
    if (o.pack.strength == Strength::Best && !o.recompress)
        throw UsageFailure("--best packs a folder, or a .zip with --recompress; a .zip alone keeps its data");
    // Entries of methods the extractor cannot read become Deflate first.
    z.converted.emplace();
    ConvertOptions convert{o.pack.names, o.pack.strength, o.pack.quiet, o.allowExpansion};
    if (ConvertMethods(o.input, z.converted->path(), convert))
        z.path = z.converted->path();
    if (o.recompress) {
        z.packed.emplace();
        RecompressArchive(z.path, z.packed->path(), o.pack);
        z.path = z.packed->path();
    }
    return z;
}

// The folder a --temp run unpacks into on a typical system, as long as it
// commonly gets: C:\Users\, a user name of 20 characters,
// \AppData\Local\Temp\, the folder KSX with its 16 hex digits, and the
// separator before the entry's name.
constexpr size_t kTypicalTempFolder = 9 + 20 + 20 + 19 + 1;
constexpr size_t kWindowsPathLimit = 260;

// A stored name's length in UTF-16 units, the units Windows counts a path
// in (a name of other bytes than UTF-8: one a byte).
size_t Utf16Units(const std::string& name) {
    size_t n = 0;
    for (unsigned char c : name) n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

// With --temp, a name whose path under a typical TEMP passes 260 characters
// unpacks for the publisher, whose TEMP may be short, and fails for a user
// whose TEMP is longer: one line says so for the longest such name.
void NoteLongTempPaths(const Archive& archive) {
    const std::string* longest = nullptr;
    size_t units = 0;
    for (const ArchiveEntry& e : archive.entries) {
        size_t n = kTypicalTempFolder + Utf16Units(e.name);
        if (n > kWindowsPathLimit && n > units) {
            units = n;
            longest = &e.name;
        }
    }
    if (longest)
        PrintNotes({"--temp: " + QuoteName(*longest) + " makes a path of " + std::to_string(units) +
                    " characters under a typical TEMP (C:\\Users\\<20 characters>\\AppData\\Local\\Temp\\KSX<16 digits>\\), "
                    "more than the 260 Windows' paths commonly hold; it may not unpack where TEMP is that long"});
}

// What the archive as read asks of the build: its notes told, an archive
// without entries refused, the password asked for when it holds encrypted
// entries, and the program of --run found among its files.
void AcceptArchive(BuildOptions& o, const Archive& archive) {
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
    if (o.flags & SFX_RUN_IN_TEMP) NoteLongTempPaths(archive);
}

// The payload's size padded to the file alignment by a padding block in the
// archive, which is at least 4 bytes (a whole alignment more when fewer
// were missing): the file's length stays a multiple of the alignment, so a
// signer appends its certificate table right behind the end record.
uint64_t PadPayload(Archive& archive, uint64_t payload, uint32_t alignment) {
    uint64_t pad = AlignUp(payload, alignment) - payload;
    if (pad != 0 && pad < 4) pad += alignment;
    PadArchive(archive, uint32_t(pad));
    return payload + pad;
}

// One program file, or with --beside the pair: the payload section holds the
// header strings and the archive (with --beside the strings alone, padded
// with zeros).
void WriteSingleFile(const BuildOptions& o, const StubImage& stub, Archive& archive, const InputFile& in,
                     const std::vector<uint8_t>& strings, const FileCheck& check) {
    const uint32_t alignment = stub.pe.fileAlignment;
    const uint64_t rawOffset = AlignUp(stub.bytes.size(), alignment);
    // Beside the extractor the archive's digest record goes in front of the
    // header strings.
    const uint64_t digestsSize = o.beside ? DigestRecordSize({ArchiveSize(archive, 0)}) : 0;
    const uint64_t firstRecord = rawOffset + digestsSize + strings.size();
    uint64_t payload;
    if (o.beside) {
        payload = AlignUp(digestsSize + strings.size(), alignment);
    } else {
        payload = PadPayload(archive, strings.size() + ArchiveSize(archive, firstRecord), alignment);
        if (rawOffset + payload > kMaxFileSize)
            throw Failure("the finished file would take " + std::to_string(rawOffset + payload) +
                          " bytes; a program file stays below 2 GiB: --beside writes the archive beside it as " +
                          BesideArchiveName(o.output));
    }

    std::vector<uint8_t> image = stub.bytes;
    image.resize(size_t(rawOffset), 0);
    // The section's raw data ends before the archive begins (pe_image.h).
    const uint64_t headed = digestsSize + strings.size();
    AddPayloadSection(image, stub.pe, uint32_t(rawOffset), uint32_t(o.beside ? payload : AlignDown(headed, alignment)),
                      uint32_t(headed), stub.what);
    // Beside the extractor the archive starts at offset 0 of its own file; an
    // end record past 4 GiB there is not probed (0).
    uint64_t endRecord = o.beside ? EndRecordPosition(archive, 0) : firstRecord + EndRecordPosition(archive, firstRecord);
    FinishedConfig config;
    config.sfxFlags = o.flags | (o.beside ? SFX_ARCHIVE_BESIDE : 0);
    config.complete = o.complete;
    config.selfCheck = o.selfCheck;
    config.totalSize = archive.totalUncompressed;
    config.endRecordOffset = endRecord > 0xFFFFFFFFu ? 0 : uint32_t(endRecord);
    config.digestsSize = digestsSize;
    CompleteExtractorPart(image, stub, strings, config);

    if (o.beside) {
        image.resize(size_t(rawOffset + payload), 0);
        WriteBesidePair(o.output, std::move(image), stub, o.selfCheck, archive, in, check);
    } else {
        WriteProgramFile(o.output, image, archive, in, firstRecord, rawOffset + payload, check);
    }
}

}  // namespace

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
        "  --allow-expansion      .zip input: convert an entry of BZip2, LZMA, XZ,\n"
        "                         Zstandard or Deflate64 that declares or decodes to\n"
        "                         more than 1000 times its compressed size (refused\n"
        "                         without it, as a decompression bomb)\n"
        "  -q, --quiet            no progress line while packing\n"
        "  --name-codepage N      .zip input: read names not marked UTF-8 in code page N\n"
        "                         (437, 850, 866, 932, 1252, ...) instead of by the\n"
        "                         maker's system (DOS, OS/2, Windows: the OEM code page\n"
        "                         of this system's language, from LC_ALL, LC_CTYPE or\n"
        "                         LANG: ja 932, ru 866, de 850..., en_US and C 437;\n"
        "                         others: UTF-8 where the bytes are UTF-8, else kept as\n"
        "                         stored); a Unicode Path field (0x7075) that fits goes\n"
        "                         first\n"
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
        "                         program, a file of the archive (.exe, .msi, .bat or\n"
        "                         .cmd) named relative to the target folder, there; the\n"
        "                         rest of the line is passed as written (at most 511\n"
        "                         bytes). An .msi is installed by msiexec.exe /i;\n"
        "                         cmd.exe reads a .bat's or .cmd's line, which may not\n"
        "                         hold & | < > ^ outside double quotes, %% or ! at all,\n"
        "                         a double quote without its pair or a control character\n"
        "  --temp                 with --run: unpack unattended into a new folder under\n"
        "                         TEMP, hand the extractor's command line on to the\n"
        "                         program behind the rest of the line, wait for the\n"
        "                         program and every process it starts, delete the folder\n"
        "                         and exit with the program's exit code\n");
    HelpSpanned();
    HelpBrand();
}

int RunBuild(int argc, char** argv) {
    BuildOptions o = ParseBuildOptions(argc, argv);
    StubImage stub = LoadStub(o);
    ZipSource source = MakeZipSource(o);
    InputFile in(source.path);
    Archive archive = ReadZipInput(in, o.pack.names);
    AcceptArchive(o, archive);

    // What is written must pass its own verify before it takes its name.
    // The data of encrypted entries from a .zip cannot be decoded without
    // their password: they are stepped over, and every other entry is
    // decoded and checked. A file marked incomplete refuses to start by
    // design: it is not checked.
    FileCheck check = [&](const std::string& written) -> std::string {
        if (!o.complete) return {};
        bool decode = !archive.anyEncrypted || o.pack.password;
        return CheckFinishedFile(written, o.pack.password, decode);
    };

    std::vector<uint8_t> strings = EncodeHeaderStrings(o.strings);
    if (o.spanned.on) {
        SpannedBuild b{o.spanned, o.flags, o.selfCheck, o.complete, o.output, check};
        WriteSpannedSet(b, stub, archive, in, strings);
    } else {
        WriteSingleFile(o, stub, archive, in, strings, check);
    }
    return 0;
}

}  // namespace sfxmake
