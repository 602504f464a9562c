// The platform seam in memory for the fuzz targets (see memory_platform.h).
// Paths resolve the way the Windows path rules resolve them: '/' and '\'
// both separate, "." and ".." components are folded, trailing dots and
// blanks of a component are dropped, case does not matter. A component made
// of dots and blanks with two dots or more is taken as ".." (the most
// dangerous reading), so the containment check errs on the safe side.
#include "memory_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/host/host_text.h"
#include "platform/platform.h"

namespace memfs {
namespace {

struct Node {
    bool folder = false;
    std::vector<uint8_t> data;  // input files only
    uint64_t size = 0;
};

struct OpenFile {
    bool used = false;
    bool write = false;
    const std::vector<uint8_t>* data = nullptr;  // files read
    uint64_t pos = 0;
    Node* node = nullptr;                        // files written
};

struct State {
    std::unordered_map<std::string, Node> tree;
    std::string cwd = "C:\\CWD";
    std::string allowed;
    // The folders the target's own path names on its way, as written:
    // "A\..\B" passes through A, which the run may create.
    std::vector<std::string> onTheWay;
    std::vector<Disk> disks;
    size_t keep = 0;
    int inserted = 0;
    std::vector<OpenFile> files;
    Answerer answer;
    uint64_t written = 0;
    uint32_t created = 0;
};

State& S() {
    static State s;
    return s;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The memory platform's ANSI code page is Latin-1 (byte b is U+00b) and the
// tree keeps names as UTF-8, so that a name reached through the ANSI calls
// and the same name reached through the wide ones are one file.
std::string Latin1ToUtf8(const std::string& ansi) {
    std::string out;
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A tree name as an ANSI call hands it back: '?' for what Latin-1 lacks.
std::string Utf8ToLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t u = n == 2 && i + 1 < utf8.size() ? (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3F) : c;
        out += n == 1 ? static_cast<char>(c) : u < 0x100 && n == 2 ? static_cast<char>(u) : '?';
        i += n;
    }
    return out;
}

// Splits a canonical path into its root ("C:" or "\\SRV\SHARE") and the rest.
void SplitRoot(const std::string& full, std::string& root, std::string& rest) {
    if (full.size() >= 2 && full[1] == ':') {
        root = full.substr(0, 2);
        rest = full.substr(2);
        return;
    }
    size_t p = full.find('\\', 2);
    p = p == std::string::npos ? full.size() : full.find('\\', p + 1);
    if (p == std::string::npos) p = full.size();
    root = full.substr(0, p);
    rest = full.substr(p);
}

[[noreturn]] void Violation(const char* what, const std::string& path) {
    std::fprintf(stderr, "memfs: %s outside the target folder: %s (allowed: %s)\n", what, path.c_str(),
                 S().allowed.c_str());
    std::abort();
}

bool Inside(const std::string& path, const std::string& folder) {
    if (folder.size() == 2 && folder[1] == ':') return path.size() > 3 && path.compare(0, 3, folder + "\\") == 0;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

// A component Windows opens as a device, not a file (what is written to it
// leaves the target folder): the part before the first dot, trailing dots
// and blanks dropped, in any case, is one of the device names.
bool NamesDevice(std::string c) {
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
    c = c.substr(0, c.find('.'));
    while (!c.empty() && c.back() == ' ') c.pop_back();
    for (char& ch : c)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (c == "CON" || c == "PRN" || c == "AUX" || c == "NUL" || c == "CONIN$" || c == "CONOUT$") return true;
    if (c.size() < 4 || (c.compare(0, 3, "COM") != 0 && c.compare(0, 3, "LPT") != 0)) return false;
    std::string n = c.substr(3);
    return (n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3";
}

// No component below the target may name a stream (':') or a device.
void CheckBelow(const char* what, const std::string& full) {
    const std::string& a = S().allowed;
    if (full.find(':', a.size()) != std::string::npos) Violation(what, full);
    for (size_t at = a.size(); at < full.size();) {
        size_t end = full.find('\\', at + 1);
        if (end == std::string::npos) end = full.size();
        size_t start = full[at] == '\\' ? at + 1 : at;
        if (NamesDevice(full.substr(start, end - start))) Violation("device", full);
        at = end;
    }
}

void CheckFile(const std::string& full) {
    const std::string& a = S().allowed;
    if (a.empty()) return;
    // A name ending in "." stands for its folder: the target itself, which
    // the system refuses to open as a file; not outside it.
    if (full == a) return;
    if (!Inside(full, a)) Violation("file", full);
    CheckBelow("file", full);
}

void CheckFolder(const std::string& full) {
    const std::string& a = S().allowed;
    if (a.empty()) return;
    // The target itself, a folder on the way to it, or a folder inside it.
    if (full == a || Inside(a, full)) return;
    for (const std::string& w : S().onTheWay)
        if (full == w) return;
    if (!Inside(full, a)) Violation("folder", full);
    CheckBelow("folder", full);
}

std::string Parent(const std::string& full) {
    std::string root, rest;
    SplitRoot(full, root, rest);
    size_t p = rest.rfind('\\');
    if (p == std::string::npos || rest.empty()) return "";
    return root + rest.substr(0, p);
}

const std::vector<uint8_t>* DiskFile(const std::string& full) {
    if (!S().inserted) return nullptr;
    for (auto& f : S().disks[S().inserted - 1])
        if (f.first == full) return &f.second;
    return nullptr;
}

bool IsRoot(const std::string& full) {
    std::string root, rest;
    SplitRoot(full, root, rest);
    return rest.empty();
}

Node* Find(const std::string& full) {
    auto it = S().tree.find(full);
    return it == S().tree.end() ? nullptr : &it->second;
}

bool IsFolderPath(const std::string& full) {
    if (full.empty()) return false;
    if (IsRoot(full)) return full == "C:" || full == "D:" || full == "\\\\SRV\\SHARE" || (full == "A:" && S().inserted);
    Node* n = Find(full);
    return n && n->folder;
}

plat::File NewHandle(OpenFile f) {
    f.used = true;
    auto& files = S().files;
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i].used) {
            files[i] = f;
            return static_cast<plat::File>(i + 1);
        }
    files.push_back(f);
    return static_cast<plat::File>(files.size());
}

OpenFile* Handle(plat::File f) {
    auto& files = S().files;
    if (f <= 0 || static_cast<size_t>(f) > files.size() || !files[f - 1].used) {
        std::fprintf(stderr, "memfs: use of a file handle that is not open (%d)\n", static_cast<int>(f));
        std::abort();
    }
    return &files[f - 1];
}

}  // namespace

namespace {

// Resolve for a path already in the tree's UTF-8.
std::string Canonical(const std::string& path) {
    State& s = S();
    std::string p;
    for (char c : path) p += c == '/' ? '\\' : c;
    std::string root, rest;
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        size_t a = 2;
        size_t b = p.find('\\', a);
        if (b == std::string::npos || b == a) return "";
        size_t c = p.find('\\', b + 1);
        if (c == std::string::npos) c = p.size();
        if (c == b + 1) return "";
        root = p.substr(0, c);
        for (char& ch : root) ch = Up(ch);
        rest = p.substr(c);
    } else if (p.size() >= 2 && p[1] == ':') {
        char d = Up(p[0]);
        if (d < 'A' || d > 'Z') return "";
        root = std::string(1, d) + ":";
        rest = p.substr(2);
        if (rest.empty() || !IsSep(rest[0])) {
            std::string cwdRoot, cwdRest;
            SplitRoot(s.cwd, cwdRoot, cwdRest);
            rest = (cwdRoot == root ? cwdRest : std::string()) + "\\" + rest;
        }
    } else {
        std::string cwdRest;
        SplitRoot(s.cwd, root, cwdRest);
        rest = (!p.empty() && IsSep(p[0])) ? p : cwdRest + "\\" + p;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        size_t dots = 0;
        for (char ch : c) dots += ch == '.';
        while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
        if (c.empty()) {
            if (dots >= 2 && !parts.empty()) parts.pop_back();
            continue;
        }
        for (char& ch : c) ch = Up(ch);
        parts.push_back(c);
    }
    std::string out = root;
    for (const std::string& c : parts) out += "\\" + c;
    return out;
}

void MakeFoldersAt(std::string full) {
    while (!full.empty() && !IsRoot(full)) {
        Node& n = S().tree[full];
        n.folder = true;
        full = Parent(full);
    }
}

}  // namespace

std::string Resolve(const std::string& path) { return Canonical(Latin1ToUtf8(path)); }

void Reset() {
    State& s = S();
    s.tree.clear();
    s.cwd = "C:\\CWD";
    s.allowed.clear();
    s.onTheWay.clear();
    s.disks.clear();
    s.keep = 0;
    s.inserted = 0;
    s.files.clear();
    s.answer = nullptr;
    s.written = 0;
    s.created = 0;
    MakeFoldersAt(s.cwd);
}

void SetCurrentFolder(const std::string& path) {
    std::string full = Resolve(path);
    MakeFoldersAt(full);
    S().cwd = full;
}

void MakeFolders(const std::string& path) { MakeFoldersAt(Resolve(path)); }

void PutFile(const std::string& path, const uint8_t* data, size_t size) {
    std::string full = Resolve(path);
    MakeFoldersAt(Parent(full));
    Node& n = S().tree[full];
    n.folder = false;
    n.data.assign(data, data + size);
    n.size = size;
}

void SetDisks(std::vector<Disk> disks) {
    for (Disk& d : disks)
        for (auto& f : d) f.first = Resolve("A:\\" + f.first);
    S().disks = std::move(disks);
    S().inserted = 0;
}

void KeepWrites(size_t limit) { S().keep = limit; }

const std::vector<uint8_t>* FileBytes(const std::string& path) {
    Node* n = Find(Resolve(path));
    return n && !n->folder ? &n->data : nullptr;
}

void InsertDisk(int disk) { S().inserted = (disk >= 1 && disk <= DiskCount()) ? disk : 0; }
int InsertedDisk() { return S().inserted; }
int DiskCount() { return static_cast<int>(S().disks.size()); }

void AllowOnly(const std::string& targetFolder) {
    // A bare drive ("C:") is that drive's root to the run, which joins names
    // to it with a separator; to the system alone it would be the drive's
    // current folder.
    bool bareDrive = targetFolder.size() == 2 && targetFolder[1] == ':';
    S().allowed = Resolve(targetFolder.empty() ? "." : bareDrive ? targetFolder + "\\" : targetFolder);
    S().onTheWay.clear();
    for (size_t i = 1; i < targetFolder.size(); ++i)
        if (IsSep(targetFolder[i])) S().onTheWay.push_back(Resolve(targetFolder.substr(0, i)));
}

void SetAnswerer(Answerer answer) { S().answer = std::move(answer); }
uint64_t BytesWritten() { return S().written; }
uint32_t Created() { return S().created; }

}  // namespace memfs

namespace plat {
using memfs::S;

// The fuzz targets set the extractor's path themselves: it is the own file.
File OpenOwnFile(const char* ansiPath, uint32_t mode) { return OpenFile(ansiPath, mode); }

File OpenFile(const char* path, uint32_t) {
    std::string full = memfs::Resolve(path);
    if (full.empty()) return kFileError;
    memfs::OpenFile f;
    if (full.compare(0, 2, "A:") == 0) {
        f.data = memfs::DiskFile(full);
        return f.data ? memfs::NewHandle(f) : kFileError;
    }
    memfs::Node* n = memfs::Find(full);
    if (!n || n->folder) return kFileError;
    f.data = &n->data;
    return memfs::NewHandle(f);
}

namespace {

File CreateNewFileAt(const std::string& full) {
    if (full.empty() || memfs::IsRoot(full)) return kFileError;
    memfs::CheckFile(full);
    if (full.compare(0, 2, "A:") == 0) return kFileError;
    if (!memfs::IsFolderPath(memfs::Parent(full))) return kFileError;
    // Made new: nothing is created over another file or folder.
    if (memfs::Find(full)) return kFileError;
    memfs::Node& n = S().tree[full];
    ++S().created;
    memfs::OpenFile f;
    f.write = true;
    f.node = &n;
    return memfs::NewHandle(f);
}

}  // namespace

std::string AnyPath(const void* path, bool wide);

File CreateNewFile(const void* path, bool wide) { return CreateNewFileAt(AnyPath(path, wide)); }

int32_t ReadFile(File f, void* buf, uint32_t count) {
    memfs::OpenFile* o = memfs::Handle(f);
    if (o->write || !o->data) return -1;
    uint64_t size = o->data->size();
    if (o->pos >= size) return 0;
    uint64_t n = size - o->pos < count ? size - o->pos : count;
    memcpy(buf, o->data->data() + o->pos, n);
    o->pos += n;
    return static_cast<int32_t>(n);
}

int32_t WriteFile(File f, const void* buf, uint32_t count) {
    memfs::OpenFile* o = memfs::Handle(f);
    if (!o->write) return -1;
    std::vector<uint8_t>& d = o->node->data;
    if (d.size() < S().keep) {
        size_t n = S().keep - d.size() < count ? S().keep - d.size() : count;
        d.insert(d.end(), static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + n);
    }
    o->node->size += count;
    S().written += count;
    return static_cast<int32_t>(count);
}

int64_t SeekFile(File f, int64_t offset, int origin) {
    memfs::OpenFile* o = memfs::Handle(f);
    uint64_t from = origin == kSeekSet ? 0 : o->pos;
    if (offset < 0 ? static_cast<uint64_t>(-(offset + 1)) + 1 > from
                   : static_cast<uint64_t>(offset) > static_cast<uint64_t>(INT64_MAX) - from)
        return -1;
    o->pos = from + static_cast<uint64_t>(offset);
    return static_cast<int64_t>(o->pos);
}

void CloseFile(File f) { memfs::Handle(f)->used = false; }

bool SetFileDosTime(File f, uint16_t dosDate, uint16_t) {
    memfs::Handle(f);
    uint32_t year = 1980 + (dosDate >> 9), month = (dosDate >> 5) & 15, day = dosDate & 31;
    static const uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

bool SetFileUtcTime(File f, uint64_t) {
    memfs::Handle(f);
    return true;
}

namespace {

bool FindPathAt(const std::string& full, uint32_t* attributes, char* longName, uint32_t longNameSize) {
    if (full.empty()) return false;
    bool folder = memfs::IsFolderPath(full);
    bool found = folder;
    if (!found) {
        if (full.compare(0, 2, "A:") == 0)
            found = memfs::DiskFile(full) != nullptr;
        else
            found = memfs::Find(full) != nullptr;
    }
    if (!found) return false;
    if (attributes) *attributes = folder ? kAttrFolder : 0x20;
    if (longName && longNameSize) {
        size_t slash = full.rfind('\\');
        std::string name = memfs::Utf8ToLatin1(full.substr(slash == std::string::npos ? 0 : slash + 1));
        snprintf(longName, longNameSize, "%s", name.c_str());
    }
    return true;
}

bool CreateFolderAt(const std::string& full) {
    if (full.empty() || memfs::IsRoot(full)) return false;
    memfs::CheckFolder(full);
    if (full.compare(0, 2, "A:") == 0) return false;
    if (memfs::Find(full) || !memfs::IsFolderPath(memfs::Parent(full))) return false;
    S().tree[full].folder = true;
    ++S().created;
    return true;
}

}  // namespace

bool FindPath(const char* path, uint32_t* attributes, char* longName, uint32_t longNameSize) {
    return FindPathAt(memfs::Resolve(path), attributes, longName, longNameSize);
}
bool CreateFolder(const char* path) { return CreateFolderAt(memfs::Resolve(path)); }

uint32_t DriveType(const char* root) {
    if (!root || !root[0] || root[1] != ':') return 1;
    char d = memfs::Up(root[0]);
    if (d == 'C' || d == 'D') return 3;
    if (d == 'A') return 2;
    return 1;
}

bool VolumeLabel(const char* root, char* label, uint32_t size) {
    if (!root || !root[0] || root[1] != ':' || size == 0) return false;
    char d = memfs::Up(root[0]);
    if (d == 'A') {
        if (!S().inserted) return false;
        snprintf(label, size, "PKBACK# %03d", S().inserted);
        return true;
    }
    if (d != 'C' && d != 'D') return false;
    label[0] = 0;
    return true;
}

uint32_t CurrentFolder(char* buf, uint32_t size) {
    std::string c = memfs::Utf8ToLatin1(S().cwd);
    if (c.size() + 1 > size) return static_cast<uint32_t>(c.size() + 1);
    memcpy(buf, c.c_str(), c.size() + 1);
    return static_cast<uint32_t>(c.size());
}

bool SetCurrentFolder(const char* path) {
    std::string full = memfs::Resolve(path);
    if (!memfs::IsFolderPath(full)) return false;
    S().cwd = full;
    return true;
}

uint32_t WindowsFolder(char* buf, uint32_t size) { return static_cast<uint32_t>(FormatText(buf, size, "C:\\WINDOWS")); }

char* CommandLine() {
    static char line[] = "SETUP.EXE";
    return line;
}

uint32_t ModuleFileName(char* buf, uint32_t size) { return static_cast<uint32_t>(FormatText(buf, size, "C:\\SETUP.EXE")); }
uint32_t EnvVariable(const char*, char*, uint32_t) { return 0; }
uint32_t HostVersion() { return 0x0A280105; }
uint32_t AnsiCodePage() { return 1252; }
void OemToAnsi(char*, uint32_t) {}
const char* NextChar(const char* p) { return *p ? p + 1 : p; }

uint32_t StartCommand(const char*) { return 33; }
bool RandomBytes(void*, uint32_t) { return false; }
uint32_t TickCount() { return 0; }
uint32_t ProcessId() { return 0; }
void Sleep(uint32_t) {}
uint32_t SystemTempFolder(char*, uint32_t) { return 0; }
bool CreatePrivateFolder(const char*) { return false; }
bool RemoveTree(const char*) { return false; }
bool RemoveTreeLater(const char*) { return false; }
uint32_t CreateProgram(const uint16_t*, uint16_t*, const uint16_t*, Program*) { return 2; }
uint32_t ShellStartProgram(const uint16_t*, const uint16_t*, const uint16_t*, Handle, Program*) { return 2; }
Handle CreateJob() { return nullptr; }
bool JoinJob(Handle, Handle) { return false; }
void ResumeProgram(Handle) {}
bool WaitForProgram(Handle, Handle, uint32_t*) { return false; }
void CloseSystemHandle(Handle) {}
uint32_t SystemFolder(char*, uint32_t) { return 0; }
uint32_t FullPath(const char*, char*, uint32_t) { return 0; }
long ReadClassesRootValue(const char*, char*, int32_t*) { return 2; }
bool ShiftKeyDown() { return false; }

static char gStandIns[8];
Handle SystemCursor(uint32_t which) { return &gStandIns[which == kCursorWait ? 1 : 2]; }
Handle CreateFarEastFont(int32_t) { return &gStandIns[3]; }
void SetQuietErrorMode() {}
Handle LoadSystemLibrary(const char*) { return nullptr; }
void* LibraryEntry(Handle, const char*) { return nullptr; }
void FreeSystemLibrary(Handle) {}

// No input-derived size may ask for more than the inputs themselves hold;
// the largest fixed block of the core is the 32 KiB window.
void* AllocZeroed(size_t size) {
    if (size > (8u << 20)) {
        std::fprintf(stderr, "memfs: allocation of %zu bytes\n", size);
        std::abort();
    }
    return calloc(1, size ? size : 1);
}

void Free(void* p) { free(p); }

int ShowMessageBox(Handle, const char* text, const char*, uint32_t type) {
    if (S().answer) return S().answer(text ? text : "", type);
    switch (type & 0xF) {
        case kMbOkCancel: return kIdOk;
        case kMbAbortRetryIgnore: return kIdAbort;
        case kMbYesNoCancel: case kMbYesNo: return kIdYes;
        default: return kIdOk;
    }
}

void SetCursor(Handle) {}

// ---- wide names ---------------------------------------------------------
// The memory folder tree keeps names as UTF-8; the ANSI code page is taken
// to be Latin-1, so that both conversions can be driven by the input.


namespace {
bool RemoveFileAt(const std::string& full) {
    memfs::Node* n = full.empty() ? nullptr : memfs::Find(full);
    if (!n || n->folder) return false;
    memfs::CheckFile(full);
    S().tree.erase(full);
    return true;
}
}  // namespace

bool RemoveFile(const void* path, bool wide) { return RemoveFileAt(AnyPath(path, wide)); }
bool FindPathW(const uint16_t* path, uint32_t* attributes, uint16_t* longName, uint32_t longNameSize) {
    char name[1024];
    if (!FindPathAt(memfs::Canonical(host::WideToUtf8(path)), attributes, name, sizeof name)) return false;
    for (uint32_t i = 0; i < longNameSize && (longName[i] = static_cast<unsigned char>(name[i])) != 0; ++i) {
    }
    return true;
}

std::string AnyPath(const void* path, bool wide) {
    if (!path) return "";
    return wide ? memfs::Canonical(host::WideToUtf8(static_cast<const uint16_t*>(path)))
                : memfs::Resolve(static_cast<const char*>(path));
}

// A file is renamed within the tree; a file of the new name is replaced
// only when asked, a folder never.
bool RenameFile(const void* from, const void* to, bool wide, uint32_t how) {
    std::string f = AnyPath(from, wide), t = AnyPath(to, wide);
    memfs::Node* n = f.empty() ? nullptr : memfs::Find(f);
    if (!n || n->folder || t.empty() || !memfs::IsFolderPath(memfs::Parent(t))) return false;
    if (memfs::Node* old = memfs::Find(t); old && (old->folder || !(how & kMoveReplace))) return false;
    if (f == t) return true;
    memfs::CheckFile(f);
    memfs::CheckFile(t);
    memfs::Node moved = std::move(*n);
    S().tree.erase(f);
    S().tree[t] = std::move(moved);
    return true;
}

bool SetAttributes(const void* path, bool wide, uint32_t) {
    memfs::Node* n = memfs::Find(AnyPath(path, wide));
    return n && !n->folder;
}
bool CreateFolderW(const uint16_t* path) { return CreateFolderAt(memfs::Canonical(host::WideToUtf8(path))); }

uint32_t AnsiToWide(const char* text, uint16_t* out, uint32_t size) { return host::WidenBytes(text, out, size); }

uint32_t WideToAnsi(const uint16_t* text, char* out, uint32_t size, bool exact) {
    uint32_t n = 0;
    for (const uint16_t* w = text; *w; ++w) {
        if (*w >= 0x100 && exact) {
            if (size) out[0] = 0;
            return 0;
        }
        if (n + 1 >= size) {  // it does not fit
            if (size) out[0] = 0;
            return 0;
        }
        out[n++] = *w < 0x100 ? static_cast<char>(*w) : '?';
    }
    if (size) out[n] = 0;
    return n;
}

// An abort with no recovery point to go to is a fault of the program.
void EndProcess(int) {
    std::fprintf(stderr, "memfs: the process ended from inside a run\n");
    std::abort();
}

void FailFast(const char* what) {
    std::fprintf(stderr, "memfs: %s\n", what);
    std::abort();
}

}  // namespace plat

// ---- the user interface's entry points the core's start-up calls --------
#include "base/state.h"
#include "ui/ui.h"

void RegisterMeterClass(RunState&) {}
void RunMainDialog(RunState&) {}
bool AskPassword(RunState&, plat::Handle) { return true; }
