#include "zip/entry_names.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <optional>
#include <unordered_map>
#include <wctype.h>
#include <zlib.h>

#include "io/bytes.h"

namespace sfxmake {

namespace {

constexpr uint16_t kExtraUnicodePath = 0x7075;

// The character at s[i] if a well-formed UTF-8 sequence starts there: its
// value in cp and its length in n.
bool DecodeAt(const std::string& s, size_t i, uint32_t& cp, size_t& n) {
    uint8_t c = uint8_t(s[i]);
    uint32_t min;
    if (c < 0x80) {
        cp = c, n = 1;
        return true;
    }
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return false;
    if (s.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
        uint8_t d = uint8_t(s[i + k]);
        if ((d & 0xC0) != 0x80) return false;
        cp = cp << 6 | (d & 0x3F);
    }
    return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void Encode(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Escaped(uint8_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    return buf;
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// True when name[i] may be the second byte of a double-byte character: the
// name is not UTF-8 (so in some code page) and the byte before is above 0x7F.
bool MaybeTrailByte(const std::string& name, size_t i, bool utf8) {
    return !utf8 && i > 0 && uint8_t(name[i - 1]) >= 0x80;
}

// The text of a valid Unicode Path block for `stored` in an extra field.
std::optional<std::string> UnicodePath(const std::vector<uint8_t>& extra, const std::string& stored) {
    const uint8_t* p = extra.data();
    size_t n = extra.size();
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size())));
    for (size_t i = 0; n - i >= 4;) {
        uint16_t id = LoadLe16(p + i), len = LoadLe16(p + i + 2);
        if (len > n - i - 4) break;
        if (id == kExtraUnicodePath && len >= 5 && p[i + 4] == 1 && LoadLe32(p + i + 5) == crc) {
            std::string text(reinterpret_cast<const char*>(p + i + 9), len - 5);
            if (!text.empty() && IsUtf8(text) && std::memchr(text.data(), 0, text.size()) == nullptr) return text;
        }
        i += 4 + size_t(len);
    }
    return std::nullopt;
}

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

// The name in code page `codePage` converted to UTF-8; nothing when a byte
// has no character there.
std::optional<std::string> FromCodePage(const std::string& s, int codePage) {
    if (codePage == 65001) return IsUtf8(s) ? std::optional<std::string>(s) : std::nullopt;
    iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
    if (cd == iconv_t(-1)) return std::nullopt;
    std::string in = s, out(s.size() * 4 + 16, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = ::iconv(cd, &ip, &il, &op, &ol);
    bool ok = r != size_t(-1) && ::iconv(cd, nullptr, nullptr, &op, &ol) != size_t(-1);
    ::iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - ol);
    if (!IsUtf8(out) || std::memchr(out.data(), 0, out.size())) return std::nullopt;
    return out;
}

// The makers whose names are in the OEM code page: FAT (MS-DOS), HPFS
// (OS/2), NTFS and VFAT (Windows).
bool OemMaker(uint16_t versionMadeBy) {
    switch (versionMadeBy >> 8) {
        case 0: case 6: case 11: case 14: return true;
        default: return false;
    }
}

}  // namespace

bool IsUtf8(const std::string& s) {
    for (size_t i = 0, n = 0; i < s.size(); i += n) {
        uint32_t cp;
        if (!DecodeAt(s, i, cp, n)) return false;
    }
    return true;
}

bool IsAscii(const std::string& s) {
    for (char c : s)
        if (uint8_t(c) >= 0x80) return false;
    return true;
}

std::string QuoteName(const std::string& name, size_t maxChars) {
    // The name as units that are never cut: one character, or the escapes
    // that stand for it; each with the number of characters it shows.
    std::vector<std::pair<std::string, size_t>> units;
    size_t total = 0;
    for (size_t i = 0, n = 0; i < name.size(); i += n) {
        uint32_t cp;
        std::string text;
        if (!DecodeAt(name, i, cp, n)) {
            n = 1;
            text = Escaped(uint8_t(name[i]));
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
            for (size_t k = 0; k < n; ++k) text += Escaped(uint8_t(name[i + k]));
        } else {
            text = name.substr(i, n);
        }
        size_t width = n > 1 && text.size() == n ? 1 : text.size();
        total += width;
        units.emplace_back(std::move(text), width);
    }
    std::string out = "\"";
    if (total <= maxChars) {
        for (const auto& u : units) out += u.first;
        return out + "\"";
    }
    const std::string gap = "...";
    size_t room = maxChars > gap.size() ? maxChars - gap.size() : 0;
    size_t headRoom = (room + 1) / 2, tailRoom = room - headRoom;
    size_t head = 0, used = 0;
    while (head < units.size() && used + units[head].second <= headRoom) used += units[head++].second;
    size_t tail = units.size();
    used = 0;
    while (tail > head && used + units[tail - 1].second <= tailRoom) used += units[--tail].second;
    for (size_t k = 0; k < head; ++k) out += units[k].first;
    out += gap;
    for (size_t k = tail; k < units.size(); ++k) out += units[k].first;
    return out + "\"";
}

std::string EscapeControls(const std::string& text) {
    std::string out;
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        out += (c < 0x20 && ch != '\n' && ch != '\r' && ch != '\t') || c == 0x7F ? Escaped(c) : std::string(1, ch);
    }
    return out;
}

std::string WindowsNameProblem(const std::string& name) {
    const bool utf8 = IsUtf8(name);
    for (size_t i = 0; i < name.size(); ++i) {
        char ch = name[i];
        uint8_t c = uint8_t(ch);
        if (c < 0x20)
            return "its name holds the control character " + Escaped(c) + ", which Windows does not allow in a file name";
        // In a name kept in its code page, the byte of '|' may be the second
        // of a double-byte character (ポ in code page 932).
        if (std::strchr("<>:\"|?*", ch) && !MaybeTrailByte(name, i, utf8))
            return std::string("its name holds the character '") + ch +
                   "', which Windows does not allow in a file name (the extractor refuses it)";
    }
    // The extractor drops one leading separator; a second makes the name
    // absolute (a UNC path or the root of the drive).
    size_t at = IsSep(name[0]) ? 1 : 0;
    if (at < name.size() && IsSep(name[at]))
        return "its name starts with two separators (an absolute path); the extractor refuses it as written "
               "outside the target folder";
    // A component of dots and blanks with two dots or more: "..", or what
    // Windows trims down to it.
    for (size_t start = at; start <= name.size();) {
        size_t end = start;
        while (end < name.size() && !IsSep(name[end])) ++end;
        size_t dots = 0;
        bool onlyDots = end > start;
        for (size_t k = start; k < end; ++k) {
            if (name[k] == '.') ++dots;
            else if (name[k] != ' ') onlyDots = false;
        }
        if (onlyDots && dots >= 2)
            return "its name holds the component " + QuoteName(name.substr(start, end - start)) +
                   ", which reaches outside the target folder; the extractor refuses it";
        start = end + 1;
    }
    return {};
}

bool KnownCodePage(int codePage) {
    if (codePage == 65001) return true;
    if (codePage <= 0) return false;
    iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
    if (cd == iconv_t(-1)) return false;
    ::iconv_close(cd);
    return true;
}

ResolvedName ResolveName(const std::string& stored, uint16_t versionMadeBy, const std::vector<uint8_t>& centralExtra,
                         const std::vector<uint8_t>& localExtra, const NameOptions& o, const std::string& who) {
    ResolvedName r;
    r.name = stored;
    auto take = [&](std::string text) {
        r.changed = text != stored;
        r.utf8 = !IsAscii(text);
        r.name = std::move(text);
        return r;
    };
    if (auto u = UnicodePath(centralExtra, stored)) return take(*u);
    if (auto u = UnicodePath(localExtra, stored)) return take(*u);
    if (IsAscii(stored)) return r;
    if (o.codePage != 0) {
        auto text = FromCodePage(stored, o.codePage);
        if (!text)
            throw Failure(who + ": the name is not text of code page " + std::to_string(o.codePage) +
                          " (--name-codepage)");
        r.codePage = o.codePage;
        return take(*text);
    }
    if (OemMaker(versionMadeBy)) {
        auto text = FromCodePage(stored, o.oemCodePage);
        if (!text)
            throw Failure(who + ": the name cannot be read in code page " + std::to_string(o.oemCodePage) + ", " +
                          "the OEM code page of " + (o.oemSource.empty() ? "this system" : o.oemSource) +
                          "; --name-codepage N reads it in code page N");
        r.codePage = o.oemCodePage;
        return take(*text);
    }
    if (IsUtf8(stored)) {
        r.utf8 = true;
        return r;
    }
    r.note = who + ": the name is neither UTF-8 nor in the code page of a DOS or Windows maker (the archive was made "
             "on system " + std::to_string(versionMadeBy >> 8) + "); kept as stored, so the extractor reads it in "
             "the ANSI code page of the system it runs on; --name-codepage N converts it";
    return r;
}

std::string NameCodePageNote(const NameOptions& o, int codePage) {
    std::string note = "names not marked UTF-8 are read in code page " + std::to_string(codePage);
    if (o.codePage != 0) return note + " (--name-codepage)";
    return note + ", the OEM code page of " + (o.oemSource.empty() ? "this system" : o.oemSource) +
           "; --name-codepage N reads them in code page N";
}

std::vector<uint8_t> WithoutUnicodePath(const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> out;
    const uint8_t* p = extra.data();
    size_t n = extra.size(), i = 0;
    while (n - i >= 4) {
        uint16_t id = LoadLe16(p + i), len = LoadLe16(p + i + 2);
        if (len > n - i - 4) break;
        if (id != kExtraUnicodePath) out.insert(out.end(), p + i, p + i + 4 + len);
        i += 4 + size_t(len);
    }
    out.insert(out.end(), p + i, p + n);  // what is not a block stays as it was
    return out;
}

std::string WindowsKey(const std::string& name) {
    static locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    const bool utf8 = IsUtf8(name);
    std::string key;
    // In a name kept in its code page a byte behind one above 0x7F may be
    // the second of a double-byte character: it neither separates nor is
    // folded (two such names that differ only there are different names).
    for (size_t start = 0; start <= name.size();) {
        size_t end = start;
        while (end < name.size() && !(IsSep(name[end]) && !MaybeTrailByte(name, end, utf8))) ++end;
        size_t last = end;
        while (last > start && (name[last - 1] == '.' || name[last - 1] == ' ')) --last;
        bool dot = end - start == 1 && name[start] == '.';
        if (last > start && !dot) {
            if (!key.empty()) key += '/';
            for (size_t i = start, n = 1; i < last; i += n) {
                uint32_t cp;
                if (!utf8 || !DecodeAt(name, i, cp, n)) {
                    n = 1;
                    char c = name[i];
                    key += (c >= 'a' && c <= 'z' && !MaybeTrailByte(name, i, utf8)) ? char(c - 32) : c;
                    continue;
                }
                if (cp < 0x80) cp = (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
                else if (cp < 0x10000 && unicode) cp = uint32_t(::towupper_l(wint_t(cp), unicode));
                Encode(cp, key);
            }
        }
        start = end + 1;
    }
    return key;
}

NameClashes FindNameClashes(const std::vector<std::string>& names, const std::string& where,
                            const std::function<std::string(size_t)>& describe) {
    const size_t n = names.size();
    std::vector<std::string> keys(n);
    std::vector<bool> folder(n);
    std::unordered_map<std::string, size_t> lastFile, firstFolder;
    for (size_t i = 0; i < n; ++i) {
        keys[i] = WindowsKey(names[i]);
        folder[i] = !names[i].empty() && IsSep(names[i].back());
        if (folder[i]) firstFolder.emplace(keys[i], i);
        else lastFile[keys[i]] = i;
    }
    for (size_t i = 0; i < n; ++i) {
        if (folder[i]) continue;
        if (auto f = firstFolder.find(keys[i]); f != firstFolder.end()) {
            size_t a = std::min(i, f->second), b = std::max(i, f->second);
            throw Failure(where + describe(a) + " and " + describe(b) + ": a file and a folder of the same name on Windows; " +
                          "both cannot exist: rename one");
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t at = keys[i].find('/'); at != std::string::npos; at = keys[i].find('/', at + 1)) {
            if (auto f = lastFile.find(keys[i].substr(0, at)); f != lastFile.end())
                throw Failure(where + describe(f->second) + " is a file, but " + describe(i) +
                              " uses it as a folder; both cannot exist on Windows: rename one");
        }
    }
    NameClashes c;
    for (size_t i = 0; i < n; ++i) {
        if (folder[i]) {
            size_t first = firstFolder[keys[i]];
            if (first == i) continue;
            c.dropped.push_back(i);
            c.notes.push_back(where + describe(i) + " left out: the same folder on Windows as " + describe(first));
        } else {
            size_t last = lastFile[keys[i]];
            if (last == i) continue;
            c.dropped.push_back(i);
            c.notes.push_back(where + describe(i) + " dropped: " + describe(last) +
                              " comes later and has the same name on Windows (the later one wins, as on disk)");
        }
    }
    return c;
}

void PrintNotes(const std::vector<std::string>& notes) {
    for (const std::string& n : notes) std::fprintf(stderr, "sfxmake build: note: %s\n", n.c_str());
}

}  // namespace sfxmake
