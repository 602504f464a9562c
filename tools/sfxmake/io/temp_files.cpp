#include "io/temp_files.h"

#include <cstdlib>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "io/bytes.h"

namespace sfxmake {

namespace {

// $TMPDIR, else /tmp.
std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A new file in TempFolder(); fails naming the folder.
int MakeTempFile(std::string& path) {
    std::string folder = TempFolder();
    int fd = MakeUniqueFile(folder + "/sfxmake-", path);
    if (fd < 0) throw Failure("cannot create a temporary file in " + folder);
    return fd;
}

}  // namespace

int MakeUniqueFile(const std::string& prefix, std::string& path) {
    std::string tmpl = prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd >= 0) path = buf.data();
    return fd;
}

std::optional<std::string> MakeUniqueFolder(const std::string& prefix) {
    std::string tmpl = prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return std::nullopt;
    return std::string(buf.data());
}

TempFile::TempFile() { ::close(MakeTempFile(path_)); }

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

void CheckTempRoom(const std::string& path, uint64_t bytes, const std::string& what) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) return;  // unknown: the writes will tell
    uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
    if (bytes > free)
        throw Failure("the temporary folder " + folder + " has " + std::to_string(free) + " bytes free; " + what +
                      " may take up to " + std::to_string(bytes) + " bytes there (TMPDIR names another folder)");
}

StagingFolder::~StagingFolder() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove_all(path_, ec);
}

}  // namespace sfxmake
