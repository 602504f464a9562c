// The platform seam on POSIX: real files, Windows-style paths mapped onto
// host paths, and scripted answers for everything else (host_script.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/host/host_script.h"
#include "platform/host/host_text.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace plat::host {

Script& Host() {
    static Script script;
    return script;
}

void ResetHost() { Host() = Script{}; }

std::string HostPath(const char* path) {
    std::string p(path ? path : "");
    std::string out;
    if (p.size() >= 2 && p[1] == ':' && isalpha(static_cast<unsigned char>(p[0]))) {
        auto it = Host().drives.find(static_cast<char>(toupper(static_cast<unsigned char>(p[0]))));
        if (it == Host().drives.end()) return "";
        out = it->second;
        p = p.substr(2);
        if (!p.empty() && p[0] != '\\' && p[0] != '/') out += '/';
    }
    // Character by character in the scripted code page, as the system reads
    // a path: the second byte of a double-byte character stays in the name.
    for (const char* c = p.c_str(); *c;) {
        const char* next = plat::NextChar(c);
        if (*c == '\\')
            out += '/';
        else
            out.append(c, static_cast<size_t>(next - c));
        c = next;
    }
    return out;
}

}  // namespace plat::host

namespace plat {
using host::Host;
using host::HostPath;
using host::Script;

// File numbers are host descriptors + 1, so that 0 stays "not open".
static File FromFd(int fd) { return fd < 0 ? kFileError : fd + 1; }
static int ToFd(File f) { return f - 1; }

File OpenFile(const char* path, uint32_t) {
    std::string p = HostPath(path);
    if (p.empty()) return kFileError;
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kFileError;
    return FromFd(open(p.c_str(), O_RDONLY | O_CLOEXEC));
}

File OpenOwnFile(const char* ansiPath, uint32_t mode) {
    // The scripted module name stands for the wide one: never cut, so a
    // path longer than ModuleFileName's buffer still opens. Without one (the
    // tests that set selfPath, sfxmake), and on Windows 95/98, ansiPath.
    const Script& h = Host();
    if (!(h.hostVersion & 0x80000000u) && !h.moduleFileName.empty()) return OpenFile(h.moduleFileName.c_str(), mode);
    return OpenFile(ansiPath, mode);
}

static std::string AnyHostPath(const void* path, bool wide);

File CreateNewFile(const void* anyPath, bool wide) {
    std::string windowsPath = wide ? host::WideToUtf8(static_cast<const uint16_t*>(anyPath))
                                   : std::string(static_cast<const char*>(anyPath));
    const char* path = windowsPath.c_str();
    std::string p = HostPath(path);
    if (p.empty()) return kFileError;
    if (Host().discardOutput) return FromFd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    return FromFd(open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

int32_t ReadFile(File f, void* buf, uint32_t count) {
    uint8_t* b = static_cast<uint8_t*>(buf);
    uint32_t got = 0;
    while (got < count) {
        ssize_t n = read(ToFd(f), b + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(got);
}

int32_t WriteFile(File f, const void* buf, uint32_t count) {
    const uint8_t* b = static_cast<const uint8_t*>(buf);
    uint32_t put = 0;
    while (put < count) {
        ssize_t n = write(ToFd(f), b + put, count - put);
        if (n < 0) {
            if (errno == EINTR) continue;
            return put ? static_cast<int32_t>(put) : -1;
        }
        put += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(put);
}

int64_t SeekFile(File f, int64_t offset, int origin) {
    // A scripted host of the Windows 95 line reaches no position of 2 GiB or
    // more, as the real one does not.
    if (Host().hostVersion & 0x80000000u) {
        off_t from = origin == kSeekSet ? 0 : lseek(ToFd(f), 0, SEEK_CUR);
        if (from < 0 || offset > INT32_MAX - from) return -1;
    }
    off_t r = lseek(ToFd(f), static_cast<off_t>(offset), origin == kSeekSet ? SEEK_SET : SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void CloseFile(File f) { close(ToFd(f)); }

bool SetFileDosTime(File f, uint16_t dosDate, uint16_t dosTime) {
    struct tm t = {};
    t.tm_year = 80 + (dosDate >> 9);
    t.tm_mon = ((dosDate >> 5) & 15) - 1;
    t.tm_mday = dosDate & 31;
    t.tm_hour = dosTime >> 11;
    t.tm_min = (dosTime >> 5) & 63;
    t.tm_sec = (dosTime & 31) * 2;
    t.tm_isdst = -1;
    // A date that does not exist in the calendar is refused, as the Win32
    // conversion refuses it.
    struct tm check = t;
    time_t when = mktime(&check);
    if (when == static_cast<time_t>(-1) || check.tm_mday != t.tm_mday || check.tm_mon != t.tm_mon)
        return false;
    if (Host().discardOutput) return true;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    return futimens(ToFd(f), times) == 0;
}

bool SetFileUtcTime(File f, uint64_t fileTime) {
    // FILETIME counts 100 ns units from 1601; the host's clock seconds from 1970.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    if (fileTime < kUnixEpoch) return false;
    uint64_t since = fileTime - kUnixEpoch;
    if (Host().discardOutput) return true;
    struct timespec at = {static_cast<time_t>(since / 10000000u), static_cast<long>(since % 10000000u * 100u)};
    struct timespec times[2] = {at, at};
    return futimens(ToFd(f), times) == 0;
}

bool FindPath(const char* path, uint32_t* attributes, char* longName, uint32_t longNameSize) {
    std::string p = HostPath(path);
    if (p.empty() || Host().discardOutput) return false;
    // Wildcards are not expanded on the host; a name holding them is looked up as it stands.
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        // A short name finds the file it stands for, under its long name.
        auto alias = Host().shortNames.find(p);
        if (alias == Host().shortNames.end() || stat(alias->second.c_str(), &st) != 0) return false;
        p = alias->second;
    }
    auto scripted = Host().attributes.find(p);
    if (attributes)
        *attributes = S_ISDIR(st.st_mode) ? kAttrFolder : scripted != Host().attributes.end() ? scripted->second : 0x20;
    if (longName && longNameSize) {
        size_t slash = p.find_last_of('/');
        std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
        snprintf(longName, longNameSize, "%s", last.c_str());
    }
    return true;
}

bool CreateFolder(const char* path) {
    std::string p = HostPath(path);
    if (p.empty()) return false;
    if (Host().discardOutput) return true;
    return mkdir(p.c_str(), 0755) == 0;
}

// ---- wide names ----------------------------------------------------------
// Host file names are UTF-8: a wide name is converted to UTF-8 and goes the
// way of an ANSI one. The scripted code page stands for the ANSI one:
// 65001 (sfxmake on a UTF-8 system) is UTF-8 itself, 1252 is taken as
// Latin-1 (U+0000-U+00FF, one byte each), any other holds ASCII alone.

bool RemoveFile(const void* path, bool wide) {
    if (Host().discardOutput) return true;
    std::string p = AnyHostPath(path, wide);
    if (p.empty() || Host().inUse.count(p)) return false;
    return unlink(p.c_str()) == 0;
}

bool FindPathW(const uint16_t* path, uint32_t* attributes, uint16_t* longName, uint32_t longNameSize) {
    char name[1024];
    if (!FindPath(host::WideToUtf8(path).c_str(), attributes, name, sizeof name)) return false;
    if (longName && longNameSize) Utf8ToWide(name, longName, longNameSize);
    return true;
}

// The paths of RenameFile and SetAttributes, in either form.
static std::string AnyHostPath(const void* path, bool wide) {
    if (!path) return "";
    return HostPath(wide ? host::WideToUtf8(static_cast<const uint16_t*>(path)).c_str() : static_cast<const char*>(path));
}

bool RenameFile(const void* from, const void* to, bool wide, uint32_t how) {
    Script& h = Host();
    std::string f = AnyHostPath(from, wide), t = AnyHostPath(to, wide);
    if (h.discardOutput) return true;
    struct stat st;
    if (f.empty() || t.empty() || lstat(f.c_str(), &st) != 0) return false;
    if (lstat(t.c_str(), &st) == 0) {
        // MoveFileEx: another file of that name is replaced only when asked,
        // never a folder, a read-only file (access denied) or one in use
        // (a sharing violation).
        auto a = h.attributes.find(t);
        if (!(how & kMoveReplace) || S_ISDIR(st.st_mode) || (a != h.attributes.end() && (a->second & kAttrReadOnly)) ||
            h.inUse.count(t))
            return false;
    }
    if (rename(f.c_str(), t.c_str()) != 0) return false;
    // Attributes and use go with the file.
    h.attributes.erase(t);
    if (auto a = h.attributes.find(f); a != h.attributes.end()) {
        uint32_t kept = a->second;
        h.attributes.erase(a);
        h.attributes[t] = kept;
    }
    if (h.inUse.erase(f)) h.inUse.insert(t);
    return true;
}

bool SetAttributes(const void* path, bool wide, uint32_t attributes) {
    std::string p = AnyHostPath(path, wide);
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0) return false;
    Host().attributes[p] = attributes;
    return true;
}

bool CreateFolderW(const uint16_t* path) { return CreateFolder(host::WideToUtf8(path).c_str()); }

uint32_t AnsiToWide(const char* text, uint16_t* out, uint32_t size) {
    if (Host().codePage == 65001) {
        int32_t n = Utf8ToWide(text, out, size);
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    return host::WidenBytes(text, out, size);
}

uint32_t WideToAnsi(const uint16_t* text, char* out, uint32_t size, bool exact) {
    std::string s;
    if (Host().codePage == 65001) {
        s = host::WideToUtf8(text);
    } else {
        uint32_t limit = Host().codePage == 1252 ? 0x100 : 0x80;
        for (const uint16_t* w = text; *w; ++w) {
            if (*w < limit) {
                s += static_cast<char>(*w);
                continue;
            }
            if (exact) {
                if (size) out[0] = 0;
                return 0;
            }
            s += '?';
            if (*w >= 0xD800 && *w <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) ++w;
        }
    }
    if (s.size() >= size) {
        if (size) out[0] = 0;
        return 0;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return static_cast<uint32_t>(s.size());
}

uint32_t DriveType(const char* root) {
    if (!root || !root[0] || root[1] != ':') return 1;
    return Host().drives.count(static_cast<char>(toupper(static_cast<unsigned char>(root[0])))) ? 3 : 1;
}

bool VolumeLabel(const char* root, char* label, uint32_t size) {
    if (!root || root[1] != ':' || size == 0) return false;
    auto it = Host().drives.find(static_cast<char>(toupper(static_cast<unsigned char>(root[0]))));
    if (it == Host().drives.end()) return false;
    struct stat st;
    if (stat(it->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;  // empty drive
    label[0] = 0;
    FILE* f = fopen((it->second + "/.windows-label").c_str(), "rb");
    if (!f) return true;  // a disk without a label
    size_t n = fread(label, 1, size - 1, f);
    fclose(f);
    label[n] = 0;
    while (n > 0 && (label[n - 1] == '\n' || label[n - 1] == '\r')) label[--n] = 0;
    return true;
}

uint32_t CurrentFolder(char* buf, uint32_t size) {
    if (!getcwd(buf, size)) return 0;
    return static_cast<uint32_t>(strlen(buf));
}

bool SetCurrentFolder(const char* path) {
    Host().events.push_back(std::string("SetCurrentFolder ") + path);
    Host().currentFolder = path;
    std::string p = HostPath(path);
    return !p.empty() && chdir(p.c_str()) == 0;
}

uint32_t WindowsFolder(char* buf, uint32_t size) {
    const std::string& w = Host().windowsFolder;
    if (w.size() + 1 > size) return static_cast<uint32_t>(w.size() + 1);
    memcpy(buf, w.c_str(), w.size() + 1);
    return static_cast<uint32_t>(w.size());
}

char* CommandLine() {
    static std::string line;
    line = Host().commandLine;
    return line.data();
}

uint32_t ModuleFileName(char* buf, uint32_t size) {
    const std::string& m = Host().moduleFileName;
    if (size == 0 || m.empty()) return 0;
    size_t n = m.size() < size - 1 ? m.size() : size - 1;
    memcpy(buf, m.data(), n);
    buf[n] = 0;
    return static_cast<uint32_t>(n);
}

uint32_t EnvVariable(const char* name, char* buf, uint32_t size) {
    auto it = Host().env.find(name);
    if (it == Host().env.end()) return 0;
    const std::string& v = it->second;
    if (v.size() + 1 > size) return static_cast<uint32_t>(v.size() + 1);
    memcpy(buf, v.c_str(), v.size() + 1);
    return static_cast<uint32_t>(v.size());
}

uint32_t HostVersion() { return Host().hostVersion; }
uint32_t AnsiCodePage() { return Host().codePage; }

void OemToAnsi(char*, uint32_t) {
    // The host keeps bytes as they are: every catalogue text is plain ASCII.
}

static bool IsLeadByte(unsigned char c) {
    switch (Host().codePage) {
        case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case 936: case 949: case 950: return c >= 0x81 && c <= 0xFE;
        default: return false;
    }
}

const char* NextChar(const char* p) {
    if (!*p) return p;
    if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1]) return p + 2;
    return p + 1;
}

uint32_t StartCommand(const char* commandLine) {
    Host().started.emplace_back(commandLine);
    return Host().startResult;
}

bool RandomBytes(void* buf, uint32_t n) {
    if (!Host().randomWorks) return false;
    uint8_t* out = static_cast<uint8_t*>(buf);
    for (uint32_t i = 0; i < n; ++i) out[i] = Host().randomNext++;
    return true;
}

uint32_t TickCount() { return Host().tickCount; }
uint32_t ProcessId() { return Host().processId; }
void Sleep(uint32_t ms) { Host().sleeps.push_back(ms); }

uint32_t SystemTempFolder(char* buf, uint32_t size) {
    const std::string& t = Host().systemTemp;
    if (t.empty()) return 0;
    if (t.size() + 1 > size) return static_cast<uint32_t>(t.size() + 1);
    memcpy(buf, t.c_str(), t.size() + 1);
    return static_cast<uint32_t>(t.size());
}

// The host's stand-in for the protected access list: the owner alone.
bool CreatePrivateFolder(const char* path) {
    std::string p = HostPath(path);
    if (p.empty()) return false;
    if (Host().discardOutput) return true;
    return mkdir(p.c_str(), 0700) == 0;
}

// Removes the entry `name` of the open folder `dir` (hostPath names it for
// beforeOpen) as the Windows walk does: the entry is opened without
// following a link, and only a folder so opened is entered, listed through
// that descriptor, and removed by its name in `dir`; anything else (a file,
// or a symbolic link, which stands for a junction here, also one that took
// a folder's place a moment ago) is removed as a name of its own. So the
// walk never reaches anything outside the tree.
static bool RemoveHostEntry(int dir, const char* name, const std::string& hostPath) {
    Script& h = Host();
    if (h.beforeOpen) h.beforeOpen(hostPath);
    auto lock = h.locked.find(name);
    if (lock != h.locked.end() && lock->second > 0) {
        --lock->second;
        return false;
    }
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    bool ok = true;
    if (DIR* d = fdopendir(fd)) {
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        for (const std::string& n : names) ok = RemoveHostEntry(dirfd(d), n.c_str(), hostPath + "/" + n) && ok;
        closedir(d);
    } else {
        close(fd);
        ok = false;
    }
    return unlinkat(dir, name, AT_REMOVEDIR) == 0 && ok;
}

bool RemoveTree(const char* path) {
    Host().removedTrees.emplace_back(path);
    std::string p = HostPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    if (p.empty() || slash == std::string::npos) return false;
    int parent = open(slash == 0 ? "/" : p.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT;
    bool ok = RemoveHostEntry(parent, p.c_str() + slash + 1, p);
    close(parent);
    return ok;
}

bool RemoveTreeLater(const char* path) {
    Host().removedLater.emplace_back(path);
    return Host().laterWorks;
}

static Handle NewHandle() {
    static int handle;
    ++Host().openHandles;
    return &handle;
}

uint32_t CreateProgram(const uint16_t* app, uint16_t* line, const uint16_t* dir, Program* program) {
    Script& h = Host();
    h.programs.push_back("create " + host::WideToUtf8(app) + "|" + host::WideToUtf8(line) + "|" +
                         host::WideToUtf8(dir));
    uint32_t error = 0;
    if (!h.createErrors.empty()) {
        error = h.createErrors.front();
        h.createErrors.erase(h.createErrors.begin());
    }
    if (error) return error;
    program->process = NewHandle();
    program->thread = NewHandle();
    return 0;
}

uint32_t ShellStartProgram(const uint16_t* app, const uint16_t* params, const uint16_t* dir, Handle owner,
                           Program* program) {
    Script& h = Host();
    h.programs.push_back("shell " + host::WideToUtf8(app) + "|" + host::WideToUtf8(params) + "|" +
                         host::WideToUtf8(dir) + "|" + (owner ? "owner" : "none"));
    if (h.shellError) return h.shellError;
    program->process = NewHandle();
    program->thread = nullptr;
    return 0;
}

Handle CreateJob() {
    if (!Host().jobs) return nullptr;
    Host().programs.emplace_back("job");
    return NewHandle();
}

bool JoinJob(Handle, Handle) {
    Host().programs.emplace_back(Host().joinRefused ? "join refused" : "join");
    return !Host().joinRefused;
}

void ResumeProgram(Handle) { Host().programs.emplace_back("resume"); }

bool WaitForProgram(Handle, Handle job, uint32_t* exitCode) {
    Host().programs.emplace_back(job ? "wait job" : "wait process");
    if (Host().waitFails) return false;
    *exitCode = Host().programExit;
    return true;
}

void CloseSystemHandle(Handle handle) {
    if (handle) --Host().openHandles;
}

uint32_t SystemFolder(char* buf, uint32_t size) {
    const std::string& s = Host().systemFolder;
    if (s.size() + 1 > size) return 0;
    memcpy(buf, s.c_str(), s.size() + 1);
    return static_cast<uint32_t>(s.size());
}

uint32_t FullPath(const char* path, char* buf, uint32_t size) {
    std::string p = path;
    bool absolute = (p.size() >= 2 && p[1] == ':') || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
    if (!absolute) p = Host().currentFolder + "\\" + p;
    if (p.size() + 1 > size) return 0;
    memcpy(buf, p.c_str(), p.size() + 1);
    return static_cast<uint32_t>(p.size());
}

long ReadClassesRootValue(const char* subKey, char* buf, int32_t* size) {
    auto it = Host().classesRoot.find(subKey);
    if (it == Host().classesRoot.end()) return 2;  // ERROR_FILE_NOT_FOUND
    const std::string& v = it->second;
    if (static_cast<int32_t>(v.size() + 1) > *size) return 234;  // ERROR_MORE_DATA
    memcpy(buf, v.c_str(), v.size() + 1);
    *size = static_cast<int32_t>(v.size() + 1);
    return 0;
}

bool ShiftKeyDown() { return Host().shiftDown; }

void* AllocZeroed(size_t size) {
    Script& h = Host();
    ++h.allocCount;
    if (size > h.largestAlloc) h.largestAlloc = size;
    if (h.failAllocAt > 0 && h.allocCount == h.failAllocAt) return nullptr;
    return calloc(1, size ? size : 1);
}

void Free(void* p) { free(p); }

int ShowMessageBox(Handle, const char* text, const char* caption, uint32_t type) {
    Script& h = Host();
    int answer;
    if (h.answer) {
        answer = h.answer(text ? text : "", caption ? caption : "", type);
    } else {
        switch (type & 0xF) {
            case kMbOkCancel: answer = kIdOk; break;
            case kMbAbortRetryIgnore: answer = kIdAbort; break;
            case kMbYesNoCancel: case kMbYesNo: answer = kIdYes; break;
            default: answer = kIdOk; break;
        }
    }
    h.boxes.push_back({text ? text : "", caption ? caption : "", type, answer});
    return answer;
}

void SetCursor(Handle cursor) { Host().cursor = cursor; }

}  // namespace plat

// ---- start-up: recorded, with stand-in handles ---------------------------
namespace plat {

// Distinct non-null addresses that stand for handles and entry points.
static char gStandIns[8];

Handle SystemCursor(uint32_t which) {
    Host().events.push_back("LoadCursor " + std::to_string(which));
    return &gStandIns[which == kCursorWait ? 1 : 2];
}

Handle CreateFarEastFont(int32_t) {
    Host().events.emplace_back("CreateFarEastFont");
    return &gStandIns[3];
}

void SetQuietErrorMode() { Host().events.emplace_back("SetErrorMode 0x8001"); }

Handle LoadSystemLibrary(const char* name) {
    Host().events.push_back(std::string("LoadLibrary ") + name);
    for (const std::string& lib : Host().libraries)
        if (lib == name) return &gStandIns[4];
    return nullptr;
}

void* LibraryEntry(Handle, const char* name) {
    Host().events.push_back(std::string("GetProcAddress ") + name);
    return &gStandIns[5];
}

void FreeSystemLibrary(Handle) { Host().events.emplace_back("FreeLibrary"); }

void EndProcess(int exitCode) { std::exit(exitCode); }

void FailFast(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace plat
