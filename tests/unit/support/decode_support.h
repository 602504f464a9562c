// Test support for the decoder: a RunState prepared as start-up leaves it
// (CRC table, window, I/O buffers, messages), the memory-mode and file-mode
// source and sink in memory and the entry's file, stream makers that run
// the reference encoders, and a small ZIP reader.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/state.h"
#include "ui/host/ui_host.h"

namespace decode_test {

using Bytes = std::vector<uint8_t>;

// A fresh host and RunState with the buffers that start-up allocates. Owns a
// scratch folder that is removed with it.
class DecoderFixture {
public:
    DecoderFixture();
    ~DecoderFixture();
    DecoderFixture(const DecoderFixture&) = delete;
    DecoderFixture& operator=(const DecoderFixture&) = delete;

    RunState rs;
    HostWatcher watcher{rs};   // what the run shows, and whether the user aborts
    SfxConfig cfg{};
    std::string dir;  // scratch folder
    uint64_t outputCap = 16u << 20;  // file mode: a test fails beyond this output

    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Memory mode: decodes stream into a destination of capacity bytes.
struct MemoryResult {
    bool fit = false;
    int result = -1;
    Bytes out;        // what landed in the destination, up to the write position
};
MemoryResult InflateInMemory(DecoderFixture& f, const Bytes& stream, uint32_t capacity);

// File mode: the stream is the entry's data in an archive file; method 8
// inflates, method 0 copies. The writes are recorded by
// size through the abort poll, which runs after every write.
struct FileResult {
    int result = -1;            // the decoder's InflateStatus (Done for stored)
    Bytes out;                  // the output file's bytes
    uint32_t crc = 0;           // complemented CRC-32 kept by the sink
    std::vector<uint32_t> writes;
    int abortCode = 0;          // the abort that ended the decoding, or 0
};
FileResult DecodeEntryFile(DecoderFixture& f, const Bytes& data, int method, uint32_t compressedSize);
inline FileResult DecodeEntryFile(DecoderFixture& f, const Bytes& data, int method) {
    return DecodeEntryFile(f, data, method, static_cast<uint32_t>(data.size()));
}
// The file-mode protocol once the archive and output files are open: the
// CRC-32 started, DecodeEntryData run under a recovery point, then the
// CRC-32 taken, both files closed and the output file (at outPath) read;
// fills r's result, abortCode, crc and out.
void DecodeIntoFile(DecoderFixture& f, const std::string& outPath, uint16_t method, FileResult& r);

// Test inputs, deterministic.
Bytes TextData(size_t n, uint32_t seed = 1);
Bytes RandomData(size_t n, uint32_t seed = 1);
Bytes BinaryData(size_t n, uint32_t seed = 1);   // structured records, mid-entropy
Bytes RepeatData(size_t n);

// Raw Deflate streams made by the reference encoders.
Bytes ZlibDeflate(const Bytes& in, int level, int strategy);
Bytes LibdeflateDeflate(const Bytes& in, int level);
Bytes ZopfliDeflate(DecoderFixture& f, const Bytes& in);
// Empty when 7-Zip chose to store the input (it does when Deflate does not pay).
Bytes SevenZipDeflate(DecoderFixture& f, const Bytes& in);

uint32_t ZlibCrc(const Bytes& in);

// Files and commands.
void WriteFileBytes(const std::string& path, const Bytes& data);
Bytes ReadFileBytes(const std::string& path);
int RunCommand(const std::string& command);  // exit status

// A ZIP archive's entries as found by their local headers.
struct ZipEntry {
    std::string name;
    LocalFileHeader header{};
    uint32_t dataOffset = 0;       // first byte behind the name and extra field
    uint32_t centralCrc = 0;       // from the central directory
    uint32_t centralCompressed = 0;
    uint32_t centralSize = 0;
};
std::vector<ZipEntry> ReadZip(const Bytes& zip);

}  // namespace decode_test
