#include "support/decode_support.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "base/buffers.h"
#include "extract/entry_io.h"
#include "platform/host/host_script.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "support/startup_fake_sfx.h"

namespace decode_test {

DecoderFixture::DecoderFixture() {
    plat::host::ResetHost();
    char tmpl[] = "/tmp/korvel-decode-XXXXXX";
    char* made = mkdtemp(tmpl);
    if (!made) throw std::runtime_error("mkdtemp failed");
    dir = made;
    rs.settings.cfg = &cfg;
    rs.events = &watcher;
    strcpy(rs.archive.selfPath, "C:\\SETUP.EXE");
    rs.texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));
    BuildCrcTable(rs.io);
    AllocIoBuffers(rs.io);
    LoadMessageCatalog(rs);
}

DecoderFixture::~DecoderFixture() {
    if (rs.entry.outputFile) plat::CloseFile(rs.entry.outputFile);
    startup_test::FreeRunState(rs);
    RunCommand("rm -rf '" + dir + "'");
    plat::host::ResetHost();
}

MemoryResult InflateInMemory(DecoderFixture& f, const Bytes& stream, uint32_t capacity) {
    MemoryResult r;
    // The destination is exactly capacity bytes on the heap, so that ASan
    // sees any write past it.
    std::unique_ptr<uint8_t[]> dest(new uint8_t[capacity ? capacity : 1]);
    // The decoder's own status, through the same memory source and sink as
    // DecodeInMemory.
    RunState& rs = f.rs;
    uint32_t produced = 0;
    r.result = static_cast<int>(
        ::InflateInMemory(rs.io, stream.data(), static_cast<uint32_t>(stream.size()), dest.get(), capacity, &produced));
    r.out.assign(dest.get(), dest.get() + produced);
    // And the wrapper that the catalogue uses.
    std::unique_ptr<uint8_t[]> again(new uint8_t[capacity ? capacity : 1]);
    r.fit = DecodeInMemory(rs.io, stream.data(), static_cast<uint32_t>(stream.size()), again.get(), capacity);
    if (r.fit && memcmp(again.get(), dest.get(), produced) != 0) r.fit = false;
    return r;
}

FileResult DecodeEntryFile(DecoderFixture& f, const Bytes& data, int method, uint32_t compressedSize) {
    FileResult r;
    RunState& rs = f.rs;
    std::string in = f.Path("archive.bin");
    std::string out = f.Path("entry.out");
    WriteFileBytes(in, data);
    rs.archive.file = plat::OpenFile(in.c_str(), plat::kOpenReadDenyWrite);
    std::remove(out.c_str());  // output files are made new: a file of an earlier decode goes
    rs.entry.outputFile = plat::CreateNewFile(out.c_str(), false);
    rs.entry.header.compressedSize = compressedSize;
    rs.entry.inputLeft = compressedSize;
    // The output's size is what the stream makes; the declared size is no bound here.
    rs.entry.header.uncompressedSize = 0xFFFFFFFFu;
    rs.entry.written = 0;
    // The writes, by size: the abort poll runs after every one of them.
    uint64_t lastSize = 0;
    auto previous = f.watcher.abort;
    f.watcher.abort = [&]() {
        struct stat st;
        stat(out.c_str(), &st);
        r.writes.push_back(static_cast<uint32_t>(st.st_size - lastSize));
        lastSize = static_cast<uint64_t>(st.st_size);
        // A decoder that runs away is stopped here rather than filling the disk.
        if (lastSize > f.outputCap) {
            ADD_FAILURE() << "output ran past " << f.outputCap << " bytes";
            return true;
        }
        return previous ? previous() : false;
    };
    DecodeIntoFile(f, out, static_cast<uint16_t>(method), r);
    f.watcher.abort = previous;
    return r;
}

void DecodeIntoFile(DecoderFixture& f, const std::string& outPath, uint16_t method, FileResult& r) {
    RunState& rs = f.rs;
    rs.io.crc = 0xFFFFFFFFu;
    r.abortCode = RunRecoverable([&] { r.result = static_cast<int>(DecodeEntryData(rs, ExtractorCoding(method))); });
    r.crc = ~rs.io.crc;
    plat::CloseFile(rs.entry.outputFile);
    plat::CloseFile(rs.archive.file);
    rs.entry.outputFile = rs.archive.file = 0;
    r.out = ReadFileBytes(outPath);
}

namespace {
uint32_t Next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}
}  // namespace

Bytes TextData(size_t n, uint32_t seed) {
    static const char* words[] = {"the ",    "extractor ", "reads ",  "archive ", "window ", "of ",
                                  "bytes ",  "and ",       "writes ", "folder ",  "entry\n", "disk ",
                                  "volume ", "password ",  "meter ",  "Deflate ", "stream. "};
    Bytes b;
    uint32_t s = seed * 2654435761u + 7;
    while (b.size() < n) {
        const char* w = words[Next(s) % (sizeof words / sizeof *words)];
        for (const char* p = w; *p && b.size() < n; ++p) b.push_back(static_cast<uint8_t>(*p));
    }
    return b;
}

Bytes RandomData(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t s = seed * 747796405u + 1;
    for (auto& c : b) c = static_cast<uint8_t>(Next(s) >> 7);
    return b;
}

Bytes BinaryData(size_t n, uint32_t seed) {
    Bytes b;
    uint32_t s = seed * 2891336453u + 3;
    uint32_t counter = 0;
    while (b.size() < n) {
        uint8_t rec[16];
        uint32_t v = Next(s);
        uint32_t c = counter++;
        memcpy(rec, &c, 4);
        rec[4] = static_cast<uint8_t>(v & 3);
        rec[5] = 0;
        rec[6] = static_cast<uint8_t>(v >> 24);
        rec[7] = 0xFF;
        uint32_t small = v % 1000;
        memcpy(rec + 8, &small, 4);
        memset(rec + 12, (v >> 12) & 1 ? 0 : 0x20, 4);
        for (int k = 0; k < 16 && b.size() < n; ++k) b.push_back(rec[k]);
    }
    return b;
}

Bytes RepeatData(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("abcabcabd"[i % 9]);
    return b;
}

Bytes ZlibDeflate(const Bytes& in, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

Bytes LibdeflateDeflate(const Bytes& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
    size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw std::runtime_error("libdeflate");
    out.resize(n);
    return out;
}

Bytes ZopfliDeflate(DecoderFixture& f, const Bytes& in) {
    std::string src = f.Path("zopfli.in");
    WriteFileBytes(src, in);
    std::string dst = f.Path("zopfli.out");
    if (RunCommand("zopfli --deflate -c '" + src + "' > '" + dst + "'") != 0)
        throw std::runtime_error("zopfli failed");
    return ReadFileBytes(dst);
}

Bytes SevenZipDeflate(DecoderFixture& f, const Bytes& in) {
    std::string src = f.Path("seven.in");
    std::string zip = f.Path("seven.zip");
    WriteFileBytes(src, in);
    unlink(zip.c_str());
    if (RunCommand("cd '" + f.dir + "' && 7zz a -tzip -mm=Deflate seven.zip seven.in > /dev/null") != 0)
        throw std::runtime_error("7zz failed");
    Bytes archive = ReadFileBytes(zip);
    std::vector<ZipEntry> entries = ReadZip(archive);
    if (entries.empty()) throw std::runtime_error("7zz: no entry");
    if (entries[0].header.method != 8) return {};  // stored: Deflate did not pay
    const ZipEntry& e = entries[0];
    return Bytes(archive.begin() + e.dataOffset, archive.begin() + e.dataOffset + e.header.compressedSize);
}

uint32_t ZlibCrc(const Bytes& in) {
    return static_cast<uint32_t>(crc32(0L, in.data(), static_cast<uInt>(in.size())));
}

void WriteFileBytes(const std::string& path, const Bytes& data) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!o) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream i(path, std::ios::binary);
    if (!i) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

int RunCommand(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

namespace {
uint16_t Get16(const Bytes& b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("zip: truncated");
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | uint32_t(Get16(b, at + 2)) << 16; }
}  // namespace

std::vector<ZipEntry> ReadZip(const Bytes& zip) {
    // The central directory through the end record (no archive comment search
    // beyond 64 KiB), then each entry's local header.
    size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (end > 0 && Get32(zip, end) != 0x06054b50u) --end;
    if (Get32(zip, end) != 0x06054b50u) throw std::runtime_error("zip: no end record");
    uint16_t count = Get16(zip, end + 10);
    size_t at = Get32(zip, end + 16);
    std::vector<ZipEntry> entries;
    for (uint16_t n = 0; n < count; ++n) {
        if (Get32(zip, at) != 0x02014b50u) throw std::runtime_error("zip: bad central record");
        ZipEntry e;
        e.centralCrc = Get32(zip, at + 16);
        e.centralCompressed = Get32(zip, at + 20);
        e.centralSize = Get32(zip, at + 24);
        uint16_t nameLen = Get16(zip, at + 28);
        uint16_t extraLen = Get16(zip, at + 30);
        uint16_t commentLen = Get16(zip, at + 32);
        uint32_t local = Get32(zip, at + 42);
        e.name.assign(reinterpret_cast<const char*>(&zip[at + 46]), nameLen);
        at += 46u + nameLen + extraLen + commentLen;

        if (Get32(zip, local) != 0x04034b50u) throw std::runtime_error("zip: bad local header");
        LocalFileHeader& h = e.header;
        h.versionNeeded = Get16(zip, local + 4);
        h.flags = Get16(zip, local + 6);
        h.method = Get16(zip, local + 8);
        h.modTime = Get16(zip, local + 10);
        h.modDate = Get16(zip, local + 12);
        h.crc32 = Get32(zip, local + 14);
        h.compressedSize = Get32(zip, local + 18);
        h.uncompressedSize = Get32(zip, local + 22);
        h.nameLength = Get16(zip, local + 26);
        h.extraLength = Get16(zip, local + 28);
        if (h.flags & 8) {
            // Sizes and CRC-32 follow the data; the central record has them.
            h.compressedSize = e.centralCompressed;
            h.uncompressedSize = e.centralSize;
        }
        e.dataOffset = local + 30u + h.nameLength + h.extraLength;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace decode_test
