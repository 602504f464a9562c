#include "pe/config_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/bytes.h"
#include "io/file_io.h"
#include "base/state.h"
#include "pe/pe_image.h"

namespace sfxmake {

size_t LinkedConfigBlock(const std::vector<uint8_t>& image, const std::string& what) {
    PeLayout pe = ParsePe(image, what);
    int64_t found = -1;
    uint32_t foundRva = 0;
    for (uint32_t rva : RelocatedTargets(image, pe, what)) {
        int64_t at = FileOffsetOfRva(image, pe, rva, sizeof kSfxSignature);
        if (at < 0 || std::memcmp(&image[size_t(at)], kSfxSignature, sizeof kSfxSignature) != 0) continue;
        if (found >= 0 && rva != foundRva)
            throw Failure(what + ": its code links two configuration blocks (at RVA " + std::to_string(foundRva) +
                          " and " + std::to_string(rva) + "): not a Korvel self-extractor");
        found = at;
        foundRva = rva;
    }
    if (found < 0)
        throw Failure(what + " has no configuration block at an address its code links (none in its sections): "
                      "not a Korvel self-extractor");
    if (FileOffsetOfRva(image, pe, foundRva, sizeof(SfxConfig)) < 0)
        throw Failure(what + ": the configuration block at RVA " + std::to_string(foundRva) +
                      " runs past the end of its section's data");
    return size_t(found);
}

int64_t OtherSignature(const uint8_t* data, size_t size, size_t block) {
    for (size_t i = 0; i + sizeof kSfxSignature <= size; ++i)
        if (i != block && data[i] == kSfxSignature[0] &&
            std::memcmp(data + i, kSfxSignature, sizeof kSfxSignature) == 0)
            return int64_t(i);
    return -1;
}

std::vector<uint8_t> ExtractorPart(const InputFile& in) {
    constexpr uint64_t kMaxPart = 64u << 20;
    std::vector<uint8_t> head = in.ReadAt(0, size_t(std::min<uint64_t>(in.size(), 1u << 16)), "headers");
    PeLayout pe = ParsePe(head, in.path());
    uint64_t end = in.size();
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &head[pe.sectionTable + kSectionHeaderSize * i];
        if (std::equal(s, s + 8, kPayloadSectionName)) end = std::min<uint64_t>(end, LoadLe32(s + 20));
    }
    if (end > kMaxPart) throw Failure(in.path() + ": the extractor part is " + std::to_string(end) + " bytes long");
    return in.ReadAt(0, size_t(end), "extractor");
}

FileConfig ReadLinkedConfig(const InputFile& in) {
    std::vector<uint8_t> part;
    try {
        part = ExtractorPart(in);
    } catch (const Failure& f) {
        throw Failure(in.path() + " has no configuration block: not a Korvel self-extractor (" + f.what() + ")");
    }
    FileConfig fc;
    try {
        fc.offset = LinkedConfigBlock(part, in.path());
    } catch (const Failure& f) {
        throw HeaderCorrupt(std::string("header corrupt: ") + f.what());
    }
    std::memcpy(&fc.cfg, &part[size_t(fc.offset)], sizeof fc.cfg);
    // The region the self check covers, read in pieces that overlap by a
    // signature's length less one.
    const uint64_t region = std::min<uint64_t>(fc.cfg.firstRecordOffset, in.size());
    constexpr size_t kPiece = 1 << 20;
    const size_t overlap = sizeof kSfxSignature - 1;
    std::vector<uint8_t> buf;
    for (uint64_t at = 0; at < region; at += kPiece) {
        size_t n = size_t(std::min<uint64_t>(kPiece + overlap, region - at));
        buf.resize(n);
        in.ReadAt(at, buf.data(), n, "contents");
        size_t block = fc.offset >= at && fc.offset - at < n ? size_t(fc.offset - at) : n;
        int64_t other = OtherSignature(buf.data(), n, block);
        if (other >= 0)
            throw HeaderCorrupt(in.path() + ": header corrupt: the configuration block's signature stands a second "
                                "time, at offset " + std::to_string(at + uint64_t(other)) + ", in the bytes the "
                                "self check covers (the block the extractor runs with is at offset " +
                                std::to_string(fc.offset) + "); the extractor refuses such a file");
    }
    return fc;
}

void PutTotalSize(uint8_t* cfg, uint64_t total) {
    Put32(cfg + kCfgTotalSize, uint32_t(total));
    Put32(cfg + kCfgTotalSizeHigh, uint32_t(total >> 32));
}

void CheckHeaderStrings(const HeaderStrings& hs) {
    struct Limit {
        const char* option;
        const std::string& value;
        size_t capacity;
    };
    const Limit limits[] = {{"--folder", hs.folder, kPathSize - 1},
                            {"--message", hs.message, kStartupMessageSize - 1},
                            {"--title", hs.title, kTitleSize - 1},
                            {"--info", hs.info, kInfoTextSize - 1},
                            {"--run", hs.run, kRunCommandSize - 1}};
    for (const auto& l : limits)
        if (l.value.size() > l.capacity)
            throw Failure(std::string(l.option) + " text is " + std::to_string(l.value.size()) +
                          " bytes long; the extractor holds at most " + std::to_string(l.capacity));
    size_t total = hs.folder.size() + hs.reserved.size() + hs.message.size() + hs.title.size() + hs.info.size() + 5;
    if (!hs.run.empty()) total += hs.run.size() + 1;
    if (total > kHeaderStringsMax)
        throw Failure("the texts of --folder, --message, --title, --info and --run take " + std::to_string(total) +
                      " bytes with their terminating NULs; the extractor reads at most " +
                      std::to_string(kHeaderStringsMax));
}

std::vector<uint8_t> EncodeHeaderStrings(const HeaderStrings& hs) {
    std::vector<uint8_t> out;
    for (const std::string* s : {&hs.folder, &hs.reserved, &hs.message, &hs.title, &hs.info}) {
        out.insert(out.end(), s->begin(), s->end());
        out.push_back(0);
    }
    // Without a command the area is exactly the five strings it always was.
    if (!hs.run.empty()) {
        out.insert(out.end(), hs.run.begin(), hs.run.end());
        out.push_back(0);
    }
    return out;
}

HeaderStrings DecodeHeaderStrings(const std::vector<uint8_t>& area, bool& complete) {
    HeaderStrings hs;
    std::string* fields[] = {&hs.folder, &hs.reserved, &hs.message, &hs.title, &hs.info};
    size_t pos = 0;
    complete = true;
    for (std::string* f : fields) {
        const void* nul = pos < area.size() ? std::memchr(&area[pos], 0, area.size() - pos) : nullptr;
        size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - area.data()) : area.size();
        if (!nul) complete = false;
        f->assign(reinterpret_cast<const char*>(area.data()) + pos, end - pos);
        pos = nul ? end + 1 : area.size();
    }
    if (pos < area.size()) {
        const void* nul = std::memchr(&area[pos], 0, area.size() - pos);
        size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - area.data()) : area.size();
        hs.run.assign(reinterpret_cast<const char*>(area.data()) + pos, end - pos);
    }
    return hs;
}

namespace {

// What the command interpreter would make of a batch file's command line
// other than pass it to the batch file as written; "" when nothing. The
// extractor starts a .bat or .cmd as `cmd.exe /d /s /c ""PATH" ARGS"` (on
// the Windows 95 line `COMMAND.COM /c "PATH" ARGS`), so cmd parses ARGS:
// - & and | start another command (which cmd finds on the search path),
//   < and > redirect, ^ escapes the character behind it; all four only
//   outside double quotes, where they are refused;
// - % expands an environment variable, inside quotes too, and before the
//   line is split: a variable's value could bring an & of its own; ! does
//   the same where the user's registry turns delayed expansion on. Refused
//   anywhere, in the program's quoted path as well (a % there SplitRunCommand
//   refuses already, as the extractor does);
// - a double quote without its pair leaves the rest of the line quoted or
//   not, as cmd's outer quote removal happens to take it: refused;
// - a line break ends cmd's line; it and the other control characters
//   (a tab is a blank to cmd) are refused.
// ( and ) pass: they open and close a block only where a command begins,
// and none can begin behind the program without the & or | refused above.
std::string BatchLineProblem(const std::string& program, const std::string& args) {
    auto shown = [](char c) {
        char buf[8];
        std::snprintf(buf, sizeof buf, (unsigned char)c < 0x20 || c == 0x7F ? "'\\x%02X'" : "'%c'", (unsigned char)c);
        return std::string(buf);
    };
    for (char c : program)
        if (c == '!')
            return "the batch file's name holds " + shown(c) +
                   ", which the command interpreter (cmd.exe) expands as a variable even inside quotes";
    bool quoted = false;
    for (char c : args) {
        const char* what = nullptr;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n' || c == '\r') {
            what = "reads as the end of its line";
        } else if (((unsigned char)c < 0x20 && c != '\t') || c == 0x7F) {
            what = "takes as a control character, not as text";
        } else if (c == '%' || c == '!') {
            what = "expands as a variable, even inside quotes";
        } else if (quoted) {
            continue;
        } else if (c == '&' || c == '|') {
            what = "reads as the start of another command (found through the search path)";
        } else if (c == '<' || c == '>') {
            what = "reads as a redirection";
        } else if (c == '^') {
            what = "reads as an escape of the next character";
        }
        if (what)
            return "the arguments of a batch file hold " + shown(c) + ", which the command interpreter (cmd.exe) " +
                   what + "; the batch file would not get the line as written";
    }
    if (quoted) return "the arguments of a batch file hold a double quote without its pair, which the command "
                       "interpreter (cmd.exe) would take with the rest of the line";
    return {};
}

}  // namespace

void CheckRunCommand(const std::string& command, const std::vector<std::string>& entryNames) {
    RunProgram p;
    if (const char* reason = SplitRunCommand(command.c_str(), p)) throw UsageFailure("--run: " + std::string(reason));
    if (p.batch) {
        std::string problem = BatchLineProblem(p.program, p.args);
        if (!problem.empty()) throw UsageFailure("--run: " + problem);
    }
    // Windows finds the program's file whatever the case of its name.
    auto folded = [](std::string s) {
        for (char& c : s) {
            if (c == '/') c = '\\';
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        }
        return s;
    };
    std::string wanted = folded(p.program);
    for (const std::string& name : entryNames)
        if (folded(name) == wanted) return;
    throw Failure("--run: the program " + std::string(p.program) + " is not a file of the archive");
}

std::string FlagNames(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{SFX_OVERWRITE_DEFAULT, "SFX_OVERWRITE_DEFAULT"},
                 {SFX_CUSTOM_TITLE, "SFX_CUSTOM_TITLE"},
                 {SFX_ASK_PASSWORD, "SFX_ASK_PASSWORD"},
                 {SFX_AUTO_UNZIP, "SFX_AUTO_UNZIP"},
                 {SFX_CRC_SKIPS_PE_HEADERS, "SFX_CRC_SKIPS_PE_HEADERS"},
                 {SFX_SPANNED, "SFX_SPANNED"},
                 {SFX_EXE_VOLUMES, "SFX_EXE_VOLUMES"},
                 {SFX_SETUP_TITLE, "SFX_SETUP_TITLE"},
                 {SFX_STARTUP_QUERY, "SFX_STARTUP_QUERY"},
                 {SFX_STARTUP_OKCANCEL, "SFX_STARTUP_OKCANCEL"},
                 {SFX_RUN_PROGRAM, "SFX_RUN_PROGRAM"},
                 {SFX_RUN_IN_TEMP, "SFX_RUN_IN_TEMP"},
                 {SFX_ARCHIVE_BESIDE, "SFX_ARCHIVE_BESIDE"}};
    std::string out;
    uint32_t rest = flags;
    for (const auto& n : names) {
        if (flags & n.bit) {
            out += out.empty() ? "" : "|";
            out += n.name;
            rest &= ~n.bit;
        }
    }
    if (rest) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%X", rest);
        out += out.empty() ? "" : "|";
        out += buf;
    }
    return out.empty() ? "none" : out;
}

}  // namespace sfxmake
