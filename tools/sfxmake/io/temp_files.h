// Every temporary file and folder sfxmake makes comes from here: a unique
// name from a prefix and six random characters (mkstemp, mkdtemp), and the
// objects that remove what they made however a command ends.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace sfxmake {

// A new file named prefix + six characters, open for reading and writing
// (its descriptor), its name in `path`; -1 with errno set when none can be made.
int MakeUniqueFile(const std::string& prefix, std::string& path);

// A new folder named prefix + six characters; nothing, with errno set, when
// none can be made.
std::optional<std::string> MakeUniqueFolder(const std::string& prefix);

// A file in the folder for temporary files ($TMPDIR, else /tmp), removed when
// the object goes.
class TempFile {
public:
    TempFile();
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile& operator=(TempFile&&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Refuses (Failure) a job that may write up to `bytes` into the folder of
// the temporary file `path` when that folder's file system has less room
// free for sfxmake; `what` names the job in the message.
void CheckTempRoom(const std::string& path, uint64_t bytes, const std::string& what);

// A folder that files are staged in before they take their places; removed,
// with whatever is still in it, when the object goes unless Keep() was
// called (it was renamed into place).
class StagingFolder {
public:
    explicit StagingFolder(std::string path) : path_(std::move(path)) {}
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::string& path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace sfxmake
