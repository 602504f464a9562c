// The small path helpers every layer uses: separators, the last component,
// a probe for existence and the creation of one folder. Paths are ANSI byte
// strings; '\' and '/' both separate, '\' is what is written.
#include "base/path_text.h"

#include "platform/platform.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Length of a string held in a buffer of size bytes, never reading past it.
uint32_t BoundedLength(const char* s, uint32_t size) {
    uint32_t n = 0;
    while (n < size && s[n]) ++n;
    return n;
}

}  // namespace

// Paths are walked character by character, never byte by byte: in the
// double-byte code pages 932, 936 and 950 many characters end in the byte
// of '\' (0x5C; 0x95 0x5C is one character in code page 932), and a byte scan
// would cut such a name in the middle of a character.

void SiblingFileName(const char* path, const char* ext, char* name) {
    uint32_t n = 0;
    while (n < kSiblingNameSize - 9 && path[n]) {
        name[n] = path[n];
        ++n;
    }
    name[n] = 0;
    // Walked character by character: the last component begins behind the
    // last separator character, not behind a double-byte character's second byte.
    char* component = LastSeparator(name);
    component = component ? component + 1 : name;
    char* cut = name + n;
    for (char* p = component; *p; p = const_cast<char*>(plat::NextChar(p)))
        if (*p == '.') cut = p;
    for (uint32_t i = 0; i < 5; ++i) cut[i] = ext[i];
}

const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; p = plat::NextChar(p))
        if (IsSep(*p)) last = p;
    return last;
}

char* LastSeparator(char* path) {
    return const_cast<char*>(LastSeparator(static_cast<const char*>(path)));
}

bool EndsWithSeparator(const char* path) {
    const char* lastChar = nullptr;
    for (const char* p = path; *p; p = plat::NextChar(p)) lastChar = p;
    return lastChar && IsSep(*lastChar);
}

const char* PathLastComponent(const char* path) {
    // The first character never counts as a separator.
    if (!*path) return path;
    const char* sep = LastSeparator(plat::NextChar(path));
    return sep ? sep + 1 : path;
}

char* PathLastComponent(char* path) {
    return const_cast<char*>(PathLastComponent(static_cast<const char*>(path)));
}

int IsDriveValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    return plat::DriveType(root) > 1 ? 1 : 0;
}

int ProbePath(const char* path, uint32_t* attributes) {
    uint32_t found = 0;
    if (!plat::FindPath(path, &found, nullptr, 0)) return 1;
    if (attributes && (found & plat::kAttrFolder)) *attributes = plat::kAttrFolder;
    return 0;
}

int MakeFolder(const char* path) { return plat::CreateFolder(path) ? 0 : 1; }

void AppendSeparator(char* path, uint32_t size) {
    uint32_t n = BoundedLength(path, size);
    if (n + 1 >= size) return;  // no room, or no terminator in the buffer
    if (EndsWithSeparator(path)) return;
    path[n] = '\\';
    path[n + 1] = 0;
}

void StripTrailingBackslash(char* path) {
    // The last two characters and the count of characters.
    char* before = nullptr;
    char* last = nullptr;
    size_t chars = 0;
    for (char* p = path; *p; p = const_cast<char*>(plat::NextChar(p))) {
        before = last;
        last = p;
        ++chars;
    }
    if (chars > 2 && *last == '\\' && *before != '\\' && *before != ':') *last = 0;
}

namespace {

bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }

// The end of the character at p, and the bytes its shown form takes. A
// double-byte character whose second byte is a control character is none:
// its first byte stands alone.
const char* NextShown(const char* p, uint32_t* shown) {
    const char* next = plat::NextChar(p);
    if (next - p > 1 && IsControl(p[1])) next = p + 1;
    *shown = IsControl(*p) ? 4 : static_cast<uint32_t>(next - p);
    return next;
}

// The shown form of [from, to) at out; returns its end.
char* PutShown(char* out, const char* from, const char* to) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    while (from < to) {
        uint8_t c = static_cast<uint8_t>(*from++);
        if (IsControl(static_cast<char>(c))) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = kHex[c >> 4];
            c = static_cast<uint8_t>(kHex[c & 15]);
        }
        *out++ = static_cast<char>(c);
    }
    return out;
}

}  // namespace

const char* ReadableName(char* out, const char* name) {
    // The shown length of the whole name, and where its last component
    // begins in the shown form: at the last separator that a character other
    // than a separator follows (a folder's path ends in one; the first
    // character never counts as one).
    uint32_t total = 0, sepAt = 0, lastAt = 0, n;
    const char* end = name;
    while (*end) {
        if (IsSep(*end) && end != name)
            sepAt = total;
        else
            lastAt = sepAt;
        end = NextShown(end, &n);
        total += n;
    }
    const char* tail = name;
    const char* headEnd = end;
    if (total > kReadableNameMax) {
        uint32_t tailMax = total - lastAt;
        if (tailMax > kReadableLastMax) tailMax = kReadableLastMax;
        // The tail: the shortest run of whole characters at the end that
        // holds up to tailMax bytes; the head: as many whole characters as
        // the rest of the room takes.
        uint32_t at = 0;
        while (total - at > tailMax) {
            tail = NextShown(tail, &n);
            at += n;
        }
        uint32_t room = kReadableNameMax - 3 - (total - at);
        headEnd = name;
        at = 0;
        for (;;) {
            const char* next = NextShown(headEnd, &n);
            if (at + n > room) break;
            headEnd = next;
            at += n;
        }
    }
    char* o = PutShown(out, name, headEnd);
    if (headEnd != end) {
        o[0] = o[1] = o[2] = '.';
        o = PutShown(o + 3, tail, end);
    }
    *o = 0;
    return out;
}
