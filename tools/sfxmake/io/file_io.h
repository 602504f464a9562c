// Plain file access for the builder: positioned reads of an input file and a
// sequential output file that only replaces its destination once complete.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sfxmake {

class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }
    // Reads exactly count bytes at offset; a range outside the file fails
    // with a message naming the file and `what`.
    void ReadAt(uint64_t offset, void* buf, size_t count, const char* what) const;
    std::vector<uint8_t> ReadAt(uint64_t offset, size_t count, const char* what) const;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Writes into a temporary file beside the destination; Commit() renames it
// over the destination. Without Commit() the temporary file is removed, so a
// failed build never leaves a half-written file or spoils an existing one.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, size_t count);
    void Write(const std::vector<uint8_t>& data) { Write(data.data(), data.size()); }
    // Copies count bytes from in at offset.
    void CopyFrom(const InputFile& in, uint64_t offset, uint64_t count);
    // Overwrites bytes already written at offset (a header whose sizes are
    // known only behind the data); the position stays where it is.
    void WriteAt(uint64_t offset, const std::vector<uint8_t>& data);
    // Drops everything from offset on and goes on writing there.
    void TruncateTo(uint64_t offset);
    uint64_t position() const { return pos_; }
    // The temporary file, complete on disk as far as written, until Commit().
    const std::string& pendingPath() const { return tmpPath_; }
    void Commit();

private:
    std::string path_;
    std::string tmpPath_;
    int fd_ = -1;
    uint64_t pos_ = 0;
};

// Reads a whole (small) file.
std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t limit);

}  // namespace sfxmake
