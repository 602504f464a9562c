#include "pe/branding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/sfx_config.h"
#include "io/bytes.h"
#include "io/file_io.h"
#include "pe/pe_resources.h"
#include "platform/utf8.h"

namespace sfxmake {

namespace {

// The texts the version resource takes: those Explorer and the system's
// version functions know by name.
const char* const kVersionKeys[] = {"CompanyName",  "FileDescription", "FileVersion",     "ProductName",
                                    "ProductVersion", "LegalCopyright", "OriginalFilename"};
constexpr uint16_t kVersionLanguage = 0x0409;  // U.S. English
constexpr uint16_t kVersionCodePage = 0x04B0;  // Unicode (UTF-16)
constexpr char16_t kStringTableKey[] = u"040904B0";
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
// A .ico larger than this is surely no icon.
constexpr uint64_t kMaxIconFile = 16u << 20;
constexpr uint16_t kRtManifest = 24;
// The manifest's requestedExecutionLevel: the stub's, and --admin's.
const std::string kAsInvoker = "level=\"asInvoker\"";
const std::string kRequireAdministrator = "level=\"requireAdministrator\"";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const std::vector<uint8_t>& d) {
    return d.size() >= sizeof kPngSignature && std::memcmp(d.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::string Join(const char* const* items, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? ", " : "") + std::string(items[i]);
    return out;
}

// "1.2.3.4" into four numbers, missing ones 0.
void ParseVersionNumber(const std::string& key, const std::string& text, uint16_t out[4]) {
    auto fail = [&](const std::string& why) {
        throw UsageFailure("--version-info " + key + "=" + text + ": " + why +
                           " (the fixed version takes one to four numbers from 0 to 65535, separated by dots, "
                           "as in 1.2.3.4)");
    };
    std::fill(out, out + 4, 0);
    size_t part = 0, pos = 0;
    for (;;) {
        size_t dot = text.find('.', pos);
        std::string n = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        if (part == 4) fail("more than four numbers");
        if (n.empty()) fail("a number is missing");
        if (n.size() > 5 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            fail("'" + n + "' is not a number");
        unsigned long v = std::stoul(n);
        if (v > 0xFFFF) fail(n + " is larger than 65535");
        out[part++] = uint16_t(v);
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
}

std::u16string Utf16(const std::string& key, const std::string& text) {
    std::vector<uint16_t> wide(text.size() + 1);
    int32_t n = Utf8ToWide(text.c_str(), wide.data(), uint32_t(wide.size()));
    if (n < 0) throw UsageFailure("--version-info " + key + ": the text is not valid UTF-8");
    return std::u16string(wide.begin(), wide.begin() + n);
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- the version resource ---------------------------------------------------

// One block of the version resource: wLength, wValueLength, wType, the key
// with its NUL, padding to 32 bits, the value, then the children, each on a
// 32-bit boundary. wLength covers the block up to the end of its last child.
struct VersionBlock {
    std::u16string key;
    uint16_t type = 1;  // 1 text, 0 binary
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // text: in UTF-16 units with the NUL; binary: in bytes
    std::vector<VersionBlock> children;
};

void Pad4(std::vector<uint8_t>& out) { out.resize(size_t(AlignUp(out.size(), 4)), 0); }

void PutUtf16(std::vector<uint8_t>& out, const std::u16string& s) {
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

void EmitBlock(std::vector<uint8_t>& out, const VersionBlock& b) {
    size_t start = out.size();
    out.resize(start + 6, 0);
    PutUtf16(out, b.key);
    Pad4(out);
    out.insert(out.end(), b.value.begin(), b.value.end());
    for (const VersionBlock& c : b.children) {
        Pad4(out);
        EmitBlock(out, c);
    }
    // A length past 16 bits is refused once the whole resource is known.
    Put16(&out[start], uint16_t(std::min<size_t>(out.size() - start, 0xFFFF)));
    Put16(&out[start + 2], b.valueLength);
    Put16(&out[start + 4], b.type);
}

std::vector<uint8_t> EncodeVersionInfo(const std::vector<std::pair<std::string, std::string>>& texts) {
    uint16_t file[4] = {}, product[4] = {};
    VersionBlock table{kStringTableKey, 1, {}, 0, {}};
    for (const auto& [key, text] : texts) {
        if (key == "FileVersion") ParseVersionNumber(key, text, file);
        if (key == "ProductVersion") ParseVersionNumber(key, text, product);
        VersionBlock s{Utf16(key, key), 1, {}, 0, {}};
        std::u16string value = Utf16(key, text);
        PutUtf16(s.value, value);
        s.valueLength = uint16_t(std::min<size_t>(value.size() + 1, 0xFFFF));
        table.children.push_back(std::move(s));
    }
    std::vector<uint8_t> fixed(kFixedInfoSize, 0);
    Put32(&fixed[0], kFixedSignature);
    Put32(&fixed[4], 0x00010000);                              // structure version 1.0
    Put32(&fixed[8], uint32_t(file[0]) << 16 | file[1]);       // file version, high and low
    Put32(&fixed[12], uint32_t(file[2]) << 16 | file[3]);
    Put32(&fixed[16], uint32_t(product[0]) << 16 | product[1]);  // product version
    Put32(&fixed[20], uint32_t(product[2]) << 16 | product[3]);
    Put32(&fixed[24], 0x3F);        // file flags mask: all VS_FF_ flags are meaningful; none is set
    Put32(&fixed[32], 0x00040004);  // VOS_NT_WINDOWS32
    Put32(&fixed[36], 1);           // VFT_APP; no subtype, no date

    std::vector<uint8_t> translation(4);
    Put16(&translation[0], kVersionLanguage);
    Put16(&translation[2], kVersionCodePage);
    VersionBlock var{u"Translation", 0, translation, 4, {}};
    VersionBlock root{u"VS_VERSION_INFO", 0, fixed, uint16_t(kFixedInfoSize), {}};
    root.children.push_back(VersionBlock{u"StringFileInfo", 1, {}, 0, {std::move(table)}});
    root.children.push_back(VersionBlock{u"VarFileInfo", 1, {}, 0, {std::move(var)}});
    std::vector<uint8_t> out;
    EmitBlock(out, root);
    if (out.size() > 0xFFFF)
        throw UsageFailure("the --version-info texts take " + std::to_string(out.size()) +
                           " bytes in the version resource, which holds at most 65535");
    return out;
}

// Reads one block at `at` (children down to `depth` levels); false when the
// bytes do not hold one.
bool ReadBlock(const std::vector<uint8_t>& d, size_t at, size_t end, int depth, VersionBlock& b, size_t& length) {
    if (at + 6 > end) return false;
    length = LoadLe16(&d[at]);
    if (length < 6 || at + length > end) return false;
    size_t blockEnd = at + length;
    uint16_t valueLength = LoadLe16(&d[at + 2]);
    b.type = LoadLe16(&d[at + 4]);
    size_t pos = at + 6;
    for (;; pos += 2) {
        if (pos + 2 > blockEnd) return false;
        char16_t c = char16_t(LoadLe16(&d[pos]));
        if (c == 0) break;
        b.key.push_back(c);
    }
    pos = size_t(AlignUp(pos + 2, 4));
    size_t valueBytes = std::min<size_t>(b.type == 1 ? 2 * size_t(valueLength) : valueLength,
                                         pos < blockEnd ? blockEnd - pos : 0);
    if (valueBytes) b.value.assign(d.begin() + pos, d.begin() + pos + valueBytes);
    pos = size_t(AlignUp(pos + valueBytes, 4));
    while (depth > 0 && pos + 6 <= blockEnd) {
        VersionBlock c;
        size_t n = 0;
        if (!ReadBlock(d, pos, blockEnd, depth - 1, c, n)) return false;
        b.children.push_back(std::move(c));
        pos = size_t(AlignUp(pos + n, 4));
    }
    return true;
}

std::string FixedVersion(const uint8_t* p) {
    uint32_t hi = LoadLe32(p), lo = LoadLe32(p + 4);
    return std::to_string(hi >> 16) + "." + std::to_string(hi & 0xFFFF) + "." + std::to_string(lo >> 16) + "." +
           std::to_string(lo & 0xFFFF);
}

// ---- the icon -------------------------------------------------------------

struct IconImage {
    uint8_t width, height, colours, reserved;
    uint16_t planes, bitCount;
    std::vector<uint8_t> data;
};

std::string SizeName(unsigned w, unsigned h) {
    return std::to_string(w ? w : 256) + "x" + std::to_string(h ? h : 256);
}

// The bits per pixel an image holds, from its own header (0 when unknown):
// what the group directory records when the .ico leaves it 0.
uint16_t ImageBitCount(const std::vector<uint8_t>& d) {
    if (IsPng(d)) {
        if (d.size() < 26) return 0;
        unsigned depth = d[24], type = d[25];
        static const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
        return type < 7 && channels[type] ? uint16_t(depth * (type == 3 ? 1 : channels[type])) : 0;
    }
    return d.size() >= 16 ? LoadLe16(&d[14]) : 0;
}

std::vector<IconImage> ReadIconFile(const std::string& path) {
    std::vector<uint8_t> f = ReadWholeFile(path, kMaxIconFile);
    auto fail = [&](const std::string& why) { throw Failure(path + " is not a usable icon: " + why); };
    if (f.size() < 6) fail("the file is " + std::to_string(f.size()) + " bytes long, shorter than an icon directory");
    if (LoadLe16(&f[0]) != 0 || (LoadLe16(&f[2]) != 1 && LoadLe16(&f[2]) != 2))
        fail("no icon directory at its start (not a .ico file)");
    if (LoadLe16(&f[2]) == 2) fail("it is a cursor (.cur), not an icon");
    size_t count = LoadLe16(&f[4]);
    if (count == 0) fail("its directory lists no image");
    size_t directoryEnd = 6 + 16 * count;
    if (directoryEnd > f.size())
        fail("its directory lists " + std::to_string(count) + " images, which take " + std::to_string(directoryEnd) +
             " bytes, but the file ends after " + std::to_string(f.size()));
    std::vector<IconImage> images;
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &f[6 + 16 * i];
        IconImage img{e[0], e[1], e[2], e[3], LoadLe16(e + 4), LoadLe16(e + 6), {}};
        uint64_t size = LoadLe32(e + 8), offset = LoadLe32(e + 12);
        std::string name = "image " + std::to_string(i + 1) + " (" + SizeName(img.width, img.height) + ")";
        if (size == 0) fail(name + " is empty");
        if (offset < directoryEnd) fail(name + " starts at byte " + std::to_string(offset) + ", inside the directory");
        if (offset + size > f.size())
            fail(name + " takes bytes " + std::to_string(offset) + " to " + std::to_string(offset + size) +
                 ", past the end of the file at " + std::to_string(f.size()));
        // Images side by side fit behind the directory; more bytes than that
        // means images share bytes, which no icon writer does.
        total += size;
        if (total > f.size() - directoryEnd) fail(name + " overlaps the images in front of it");
        img.data.assign(f.begin() + offset, f.begin() + offset + size);
        if (IsPng(img.data)) {
            if (img.data.size() < 33 || std::memcmp(&img.data[12], "IHDR", 4) != 0)
                fail(name + " is a PNG image without its header");
        } else if (img.data.size() < 40 || LoadLe32(&img.data[0]) < 40 || LoadLe32(&img.data[0]) > img.data.size()) {
            fail(name + " is neither a PNG image nor a bitmap");
        }
        if (img.planes == 0) img.planes = 1;
        if (img.bitCount == 0) img.bitCount = ImageBitCount(img.data);
        images.push_back(std::move(img));
    }
    return images;
}

// The RT_ICON ids a group directory names; empty when it is damaged.
std::vector<uint16_t> GroupIds(const std::vector<uint8_t>& g) {
    std::vector<uint16_t> ids;
    if (g.size() < 6) return ids;
    size_t count = LoadLe16(&g[4]);
    if (6 + 14 * count > g.size()) return ids;
    for (size_t i = 0; i < count; ++i) ids.push_back(LoadLe16(&g[6 + 14 * i + 12]));
    return ids;
}

void SetIcon(ResourceTree& tree, const std::vector<IconImage>& images) {
    ResourceNames& groups = tree[ResourceKey::Id(kRtGroupIcon)];
    ResourceNames& icons = tree[ResourceKey::Id(kRtIcon)];
    // The first group keeps its name and its (first) language; the images it
    // named go, unless another group names them too.
    ResourceKey group = ResourceKey::Id(1), language = ResourceKey::Id(kVersionLanguage);
    if (!groups.empty()) {
        group = groups.begin()->first;
        if (!groups.begin()->second.empty()) language = groups.begin()->second.begin()->first;
        std::set<uint16_t> old, kept;
        for (const auto& [name, langs] : groups)
            for (const auto& l : langs)
                for (uint16_t id : GroupIds(l.second.bytes)) (name == group ? old : kept).insert(id);
        for (uint16_t id : old)
            if (!kept.count(id)) icons.erase(ResourceKey::Id(id));
    }
    std::vector<uint8_t> dir(6 + 14 * images.size(), 0);
    Put16(&dir[2], 1);
    Put16(&dir[4], uint16_t(images.size()));
    uint32_t next = 1;
    for (size_t i = 0; i < images.size(); ++i) {
        while (next <= 0xFFFF && icons.count(ResourceKey::Id(uint16_t(next)))) ++next;
        if (next > 0xFFFF) throw Failure("no icon ids left for the icon's images");
        const IconImage& img = images[i];
        uint8_t* e = &dir[6 + 14 * i];
        e[0] = img.width, e[1] = img.height, e[2] = img.colours, e[3] = 0;
        Put16(e + 4, img.planes);
        Put16(e + 6, img.bitCount);
        Put32(e + 8, uint32_t(img.data.size()));
        Put16(e + 12, uint16_t(next));
        icons[ResourceKey::Id(uint16_t(next))] = ResourceLanguages{{language, ResourceData{img.data, 0}}};
        ++next;
    }
    groups[group] = ResourceLanguages{{language, ResourceData{dir, 0}}};
}

// The stub carries no ZIP record signature and its configuration block's
// signature once, so that the archive's first record and the block are the
// first of their kind in the finished file; the new resources must keep it so.
void CheckSignatures(const std::string& name, const std::vector<uint8_t>& data) {
    static const struct {
        const char* what;
        uint8_t bytes[8];
        size_t size;
    } kSignatures[] = {{"a ZIP local header", {'P', 'K', 3, 4}, 4},
                       {"a ZIP central directory record", {'P', 'K', 1, 2}, 4},
                       {"a ZIP end record", {'P', 'K', 5, 6}, 4},
                       {"a ZIP data descriptor", {'P', 'K', 7, 8}, 4},
                       {"a ZIP span marker", {'P', 'K', '0', '0'}, 4},
                       {"the extractor's configuration block", {}, 8}};
    for (const auto& s : kSignatures) {
        const uint8_t* sig = s.size == 8 ? kSfxSignature : s.bytes;
        auto hit = std::search(data.begin(), data.end(), sig, sig + s.size);
        if (hit != data.end())
            throw Failure(name + " holds the signature of " + std::string(s.what) + " at byte " +
                          std::to_string(hit - data.begin()) +
                          "; readers would take the file's archive or configuration to start there");
    }
}

// Every manifest of the image (the stub has one, RT_MANIFEST 1) asks for
// administrator rights in place of the rights of the user who starts it.
void RequireAdministrator(ResourceTree& tree, const std::string& what) {
    bool changed = false;
    for (auto& [name, languages] : tree[ResourceKey::Id(kRtManifest)])
        for (auto& [language, data] : languages) {
            std::string text(data.bytes.begin(), data.bytes.end());
            size_t at = text.find(kAsInvoker);
            if (at == std::string::npos) continue;
            text.replace(at, kAsInvoker.size(), kRequireAdministrator);
            data.bytes.assign(text.begin(), text.end());
            changed = true;
        }
    if (!changed)
        throw Failure(what + ": --admin: the extractor's manifest has no requestedExecutionLevel " + kAsInvoker +
                      " to change");
}

}  // namespace

bool ParseBrandOption(const std::string& arg, BrandOptions& o, const std::function<std::string()>& value) {
    if (arg == "--admin") {
        o.admin = true;
    } else if (arg == "--icon") {
        o.icon = value();
        if (o.icon.empty()) throw UsageFailure("--icon needs a .ico file");
    } else if (arg == "--version-info") {
        std::string v = value();
        size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageFailure("--version-info takes KEY=VALUE, not '" + v + "'");
        std::string key = v.substr(0, eq), text = v.substr(eq + 1);
        const size_t n = sizeof kVersionKeys / sizeof *kVersionKeys;
        if (std::find(kVersionKeys, kVersionKeys + n, key) == kVersionKeys + n)
            throw UsageFailure("--version-info: unknown key '" + key + "'; the version resource takes " +
                               Join(kVersionKeys, n));
        if (text.empty()) throw UsageFailure("--version-info " + key + " needs a text");
        for (const auto& kv : o.versionInfo)
            if (kv.first == key) throw UsageFailure("--version-info " + key + " given twice");
        uint16_t numbers[4];
        if (key == "FileVersion" || key == "ProductVersion") ParseVersionNumber(key, text, numbers);
        Utf16(key, text);
        o.versionInfo.emplace_back(key, text);
    } else {
        return false;
    }
    return true;
}

void HelpBrand() {
    std::printf(
        "\n"
        "the file's icon and version (Explorer: Properties, Details):\n"
        "  --icon FILE.ico        the icon: every image of the .ico, PNG ones included,\n"
        "                         in place of the extractor's own\n"
        "  --version-info KEY=VALUE\n"
        "                         a text of the version resource; repeatable, each KEY\n"
        "                         once: CompanyName, FileDescription, FileVersion,\n"
        "                         ProductName, ProductVersion, LegalCopyright,\n"
        "                         OriginalFilename. FileVersion and ProductVersion are\n"
        "                         one to four numbers (0-65535) with dots, as 1.2.3.4:\n"
        "                         they also set the fixed version numbers (missing\n"
        "                         ones 0)\n"
        "\n"
        "the rights the file asks for:\n"
        "  --admin                the extractor's manifest asks for administrator rights\n"
        "                         (requestedExecutionLevel requireAdministrator): Windows\n"
        "                         asks the user's consent before anything is unpacked,\n"
        "                         and the program of --run runs with those rights\n");
}

void ApplyBranding(std::vector<uint8_t>& image, const BrandOptions& o, const std::string& what) {
    ResourceTree tree = ReadResources(image, what);
    if (!o.icon.empty()) {
        std::vector<IconImage> images = ReadIconFile(o.icon);
        for (size_t i = 0; i < images.size(); ++i)
            CheckSignatures(o.icon + ": image " + std::to_string(i + 1), images[i].data);
        SetIcon(tree, images);
    }
    if (!o.versionInfo.empty()) {
        std::vector<uint8_t> version = EncodeVersionInfo(o.versionInfo);
        CheckSignatures("the --version-info texts", version);
        ResourceNames& versions = tree[ResourceKey::Id(kRtVersion)];
        ResourceKey name = versions.empty() ? ResourceKey::Id(1) : versions.begin()->first;
        versions.clear();
        versions[name] = ResourceLanguages{{ResourceKey::Id(kVersionLanguage), ResourceData{version, 0}}};
    }
    if (o.admin) RequireAdministrator(tree, what);
    WriteResources(image, tree, what);
}

std::vector<std::pair<std::string, std::string>> DescribeBranding(const std::vector<uint8_t>& image,
                                                                  const std::string& what) {
    auto damaged = [&](const std::string& why) { throw Failure(what + ": " + why); };
    ResourceTree tree = ReadResources(image, what);
    std::vector<std::pair<std::string, std::string>> lines;
    auto first = [&](uint16_t type) -> const ResourceData* {
        auto t = tree.find(ResourceKey::Id(type));
        if (t == tree.end() || t->second.empty() || t->second.begin()->second.empty()) return nullptr;
        return &t->second.begin()->second.begin()->second;
    };

    std::string icon;
    if (const ResourceData* g = first(kRtGroupIcon)) {
        const std::vector<uint8_t>& d = g->bytes;
        size_t count = d.size() >= 6 ? LoadLe16(&d[4]) : 0;
        if (d.size() < 6 || 6 + 14 * count > d.size()) damaged("the icon group directory is damaged");
        const ResourceNames& icons = tree[ResourceKey::Id(kRtIcon)];
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = &d[6 + 14 * i];
            uint16_t id = LoadLe16(e + 12);
            icon += (i ? ", " : "") + SizeName(e[0], e[1]) + " " + std::to_string(LoadLe16(e + 6)) + "-bit";
            auto img = icons.find(ResourceKey::Id(id));
            if (img == icons.end() || img->second.empty()) {
                icon += " (image " + std::to_string(id) + " missing)";
                continue;
            }
            const std::vector<uint8_t>& bytes = img->second.begin()->second.bytes;
            icon += std::string(IsPng(bytes) ? " PNG" : " bitmap") + " (" + std::to_string(bytes.size()) + " bytes)";
        }
    }
    lines.emplace_back("icon", icon.empty() ? "none" : icon);

    // Shown only where it is not the stub's own level, so that the lines of
    // a file built without --admin stay as they were.
    auto addLevel = [&] {
        if (const ResourceData* m = first(kRtManifest))
            if (std::string(m->bytes.begin(), m->bytes.end()).find(kRequireAdministrator) != std::string::npos)
                lines.emplace_back("executionLevel", "requireAdministrator");
    };
    const ResourceData* v = first(kRtVersion);
    if (!v) {
        lines.emplace_back("versionInfo", "none");
        addLevel();
        return lines;
    }
    VersionBlock root;
    size_t length = 0;
    if (!ReadBlock(v->bytes, 0, v->bytes.size(), 3, root, length) || root.key != u"VS_VERSION_INFO")
        damaged("the version resource is damaged");
    if (root.value.size() >= kFixedInfoSize && LoadLe32(&root.value[0]) == kFixedSignature) {
        lines.emplace_back("fixedFileVersion", FixedVersion(&root.value[8]));
        lines.emplace_back("fixedProductVersion", FixedVersion(&root.value[16]));
    }
    for (const VersionBlock& info : root.children) {
        if (info.key != u"StringFileInfo") continue;
        for (const VersionBlock& table : info.children)
            for (const VersionBlock& s : table.children) {
                std::u16string text;
                for (size_t i = 0; i + 1 < s.value.size(); i += 2) {
                    char16_t c = char16_t(LoadLe16(&s.value[i]));
                    if (c == 0) break;
                    text.push_back(c);
                }
                lines.emplace_back(Utf8(s.key), Utf8(text));
            }
    }
    addLevel();
    return lines;
}

}  // namespace sfxmake
