/*
 * Wraps POSIX descriptors for sfxmake's file access. InputFile opens a regular file, records its
 * size once, and reads exact ranges with pread, failing when a range lies outside that size or the
 * file shrinks. OutputFile writes sequentially to a temporary file named after the target,
 * counting the written end in pos_; WriteAt and TruncateTo may only touch bytes below it. Commit
 * makes the file executable, syncs it and renames it onto the target; an OutputFile destroyed
 * without Commit closes and removes its temporary.
 */
#include "io/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/bytes.h"
#include "io/temp_files.h"

namespace sfxmake {

namespace {
std::string SysError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}
}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Failure(SysError("cannot open", path));
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        ::close(fd_);
        throw Failure(SysError("cannot examine", path));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw Failure(path + " is not a regular file");
    }
    size_ = uint64_t(st.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::ReadAt(uint64_t offset, void* buf, size_t count, const char* what) const {
    // Written as count > size_ - offset so a huge count cannot overflow the sum: offset 10 with
    // count 2^64-5 is rejected.
    if (offset > size_ || count > size_ - offset)
        throw Failure(path_ + ": " + what + " lies outside the file (offset " + std::to_string(offset) +
                      ", " + std::to_string(count) + " bytes, file size " + std::to_string(size_) + ")");
    auto* p = static_cast<uint8_t*>(buf);
    while (count > 0) {
        ssize_t n = ::pread(fd_, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(SysError("cannot read", path_));
        // The file held fewer bytes than fstat reported when it was opened.
        if (n == 0) throw Failure(path_ + ": file became shorter while reading " + what);
        p += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
}

std::vector<uint8_t> InputFile::ReadAt(uint64_t offset, size_t count, const char* what) const {
    // The count may come from the file itself: it is held against the file
    // before anything of that size is allocated.
    if (offset > size_ || count > size_ - offset) ReadAt(offset, nullptr, count, what);
    std::vector<uint8_t> v(count);
    ReadAt(offset, v.data(), count, what);
    return v;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    // The temporary is made from the target path plus a dot, so Commit's rename stays in the
    // target's folder.
    fd_ = MakeUniqueFile(path + ".", tmpPath_);
    if (fd_ < 0) throw Failure(SysError("cannot create a file beside", path));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmpPath_.c_str());
    }
}

void OutputFile::Write(const void* data, size_t count) {
    auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        ssize_t n = ::write(fd_, p, count);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as an error, otherwise the loop could spin forever.
        if (n <= 0) throw Failure(SysError("cannot write", tmpPath_));
        p += n;
        pos_ += uint64_t(n);
        count -= size_t(n);
    }
}

void OutputFile::CopyFrom(const InputFile& in, uint64_t offset, uint64_t count) {
    // A piece of at most 1 MiB at a time; small entries get a small buffer.
    std::vector<uint8_t> buf(size_t(count < (1u << 20) ? count : (1u << 20)));
    while (count > 0) {
        size_t n = size_t(count < buf.size() ? count : buf.size());
        in.ReadAt(offset, buf.data(), n, "entry data");
        Write(buf.data(), n);
        offset += n;
        count -= n;
    }
}

void OutputFile::WriteAt(uint64_t offset, const std::vector<uint8_t>& data) {
    // Only bytes already written may be patched, such as a header whose fields are known only
    // later.
    if (offset > pos_ || data.size() > pos_ - offset) throw Failure("internal: rewrite past the written end");
    const uint8_t* p = data.data();
    for (size_t count = data.size(); count > 0;) {
        ssize_t n = ::pwrite(fd_, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(SysError("cannot write", tmpPath_));
        p += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
}

void OutputFile::TruncateTo(uint64_t offset) {
    if (offset > pos_) throw Failure("internal: truncation past the written end");
    // ftruncate leaves the file offset where it was, so lseek moves it back for the next Write.
    if (::ftruncate(fd_, off_t(offset)) != 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        throw Failure(SysError("cannot write", tmpPath_));
    pos_ = offset;
}

void OutputFile::Commit() {
    // A finished self-extractor is a program: readable and executable by all,
    // as a compiler would leave it.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0777 & ~mask);
    // Synced before the rename so the target name never points at data still unwritten.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        // Marked closed so the destructor does not close the descriptor a second time.
        fd_ = -1;
        ::unlink(tmpPath_.c_str());
        throw Failure(SysError("cannot write", path_));
    }
    fd_ = -1;
    // rename replaces an existing target in one step.
    if (::rename(tmpPath_.c_str(), path_.c_str()) != 0) {
        ::unlink(tmpPath_.c_str());
        throw Failure(SysError("cannot create", path_));
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t limit) {
    InputFile f(path);
    if (f.size() > limit)
        throw Failure(path + " is too large (" + std::to_string(f.size()) + " bytes, at most " +
                      std::to_string(limit) + ")");
    return f.ReadAt(0, size_t(f.size()), "contents");
}

}  // namespace sfxmake
