// Fuzz target: sfxmake build's reading and rewriting of an arbitrary .zip.
// The input is read as sfxmake reads it (end record, Zip64, central
// directory, local headers, extra fields); a refusal must be a clear
// message. An accepted archive is written again as the extractor walks it,
// read back by the same reader, and walked by the extractor's own core on the
// memory platform:
//   - the rewritten archive reads back with the same entries;
//   - when every entry is intact (stored data or a Deflate stream that zlib
//     decodes within its compressed size, with the recorded CRC-32, not
//     encrypted), the extractor's walk never reports a damaged header, data
//     it cannot decode or a read error: what the builder accepts, the
//     extractor can walk.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zip/archive_rewrite.h"
#include "io/bytes.h"
#include "extract/extract.h"
#include "extract/paths.h"
#include "memory_platform.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "startup/init.h"
#include "base/messages.h"
#include "base/report.h"
#include "base/state.h"
#include "startup/winmain.h"

namespace {

[[noreturn]] void Finding(const std::string& what) {
    fprintf(stderr, "archive rewrite: %s\n", what.c_str());
    abort();
}

// An in-memory file with a path that sfxmake's file classes open.
struct MemFile {
    int fd;
    std::string path;
    explicit MemFile(const char* name) {
        fd = memfd_create(name, 0);
        if (fd < 0) abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() { close(fd); }
    void Set(const uint8_t* data, size_t size) {
        if (ftruncate(fd, 0) != 0) abort();
        if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
    }
};

// zlib's view of an entry: stored bytes or a raw Deflate stream that ends
// within the entry's compressed size (bytes behind its end are read over),
// with the recorded CRC-32.
bool EntryIntact(const sfxmake::ArchiveEntry& e, const uint8_t* data, size_t size) {
    if (e.IsEncrypted() || e.dataOffset > size || size - e.dataOffset < e.compressedSize) return false;
    const uint8_t* p = data + e.dataOffset;
    if (e.method == 0) return e.compressedSize == e.uncompressedSize && crc32(0, p, e.compressedSize) == e.crc;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = e.compressedSize;
    uLong crc = crc32(0, nullptr, 0);
    uint8_t buf[16384];
    int rc;
    uint64_t total = 0;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, buf, static_cast<uInt>(sizeof buf - z.avail_out));
        total += sizeof buf - z.avail_out;
    } while (rc == Z_OK && total < (64u << 20));
    bool ok = rc == Z_STREAM_END && crc == e.crc && total == e.uncompressedSize;
    inflateEnd(&z);
    return ok;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    sfxmake::InputFile f(path);
    return f.ReadAt(0, static_cast<size_t>(f.size()), "contents");
}

bool SameEntries(const sfxmake::Archive& a, const sfxmake::Archive& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto &x = a.entries[i], &y = b.entries[i];
        if (x.name != y.name || x.method != y.method || x.crc != y.crc || x.compressedSize != y.compressedSize ||
            x.uncompressedSize != y.uncompressedSize || x.flags != y.flags)
            return false;
    }
    return true;
}

// Walks the rewritten archive with the extractor's core; returns the texts
// of the boxes shown.
std::vector<std::string> Walk(const std::vector<uint8_t>& bytes, uint32_t endRecord, bool& damaged) {
    memfs::Reset();
    memfs::PutFile("C:\\SETUP.EXE", bytes.data(), bytes.size());
    std::vector<std::string> boxes;
    memfs::SetAnswerer([&](const char* text, uint32_t type) {
        boxes.emplace_back(text);
        return (type & 0xF) == plat::kMbYesNoCancel ? plat::kIdYes : plat::kIdOk;
    });
    SfxConfig cfg{};
    cfg.endRecordOffset = endRecord;
    cfg.completeMarker = 0xFFFF;
    RunState rs;
    rs.settings.cfg = &cfg;
    strcpy(rs.archive.selfPath, "C:\\SETUP.EXE");
    rs.texts.title = static_cast<char*>(plat::AllocZeroed(kTitleSize));
    rs.texts.infoText = static_cast<char*>(plat::AllocZeroed(kInfoTextSize));
    rs.texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));
    damaged = false;
    damaged = RunRecoverable([&] { InitExtractor(rs); }) != 0;
    if (!damaged) {
        strcpy(rs.settings.targetFolder, "C:\\OUT");
        memfs::AllowOnly("C:\\OUT");
        rs.settings.overwriteAll = 1;
        ExtractAll(rs);
        // The text of "... file %s has data that cannot be decoded ..." behind the name.
        const std::string undecodable = strstr(GetMessageText(rs.texts, IDS_BAD_DATA), "%s") + 2;
        // "Error reading " before the name.
        const char* readError = GetMessageText(rs.texts, IDS_READ_ERROR);
        const std::string unreadable(readError, strstr(readError, "%s"));
        for (const std::string& b : boxes) {
            for (uint32_t id : {IDS_BAD_HEADER, IDS_DAMAGED, IDS_SEEK_ERROR})
                if (b == GetMessageText(rs.texts, id)) damaged = true;
            if (b.size() >= undecodable.size() && b.compare(b.size() - undecodable.size(), undecodable.size(), undecodable) == 0)
                damaged = true;
            if (b.rfind(unreadable, 0) == 0) damaged = true;
        }
    }
    ShutDown(rs);
    return boxes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemFile* input = new MemFile("fuzz-zip");
    static std::string outDir = [] {
        char tmpl[] = "/dev/shm/korvel-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        return std::string(tmpl);
    }();
    input->Set(data, size);

    sfxmake::Archive archive;
    try {
        sfxmake::InputFile in(input->path);
        archive = sfxmake::ReadZipInput(in);
    } catch (const sfxmake::Failure& f) {
        if (!*f.what()) Finding("a refusal without a message");
        return 0;
    }
    if (archive.entries.empty()) return 0;

    // The rewrite, padded as a build pads it when the input asks for it.
    std::string outPath = outDir + "/out.zip";
    uint32_t pad = size > 0 ? (data[size - 1] & 3) * 17 : 0;
    try {
        sfxmake::InputFile in(input->path);
        sfxmake::PadArchive(archive, pad);
        sfxmake::OutputFile out(outPath);
        sfxmake::WriteArchive(archive, in, out, 0);
        if (out.position() != sfxmake::ArchiveSize(archive, 0)) Finding("the rewrite differs from its planned size");
        out.Commit();
    } catch (const sfxmake::Failure& f) {
        if (!*f.what()) Finding("a refusal without a message");
        return 0;
    }

    std::vector<uint8_t> rewritten = ReadAll(outPath);
    sfxmake::Archive again;
    try {
        sfxmake::InputFile in(outPath);
        again = sfxmake::ReadZipInput(in);
    } catch (const sfxmake::Failure& f) {
        Finding(std::string("the rewritten archive does not read back: ") + f.what());
    }
    if (!SameEntries(archive, again)) Finding("the rewritten archive reads back with other entries");

    bool intact = true;
    for (const auto& e : archive.entries) {
        intact = intact && EntryIntact(e, data, size);
        if (!intact) break;
    }
    bool damaged = false;
    std::vector<std::string> boxes =
        Walk(rewritten, static_cast<uint32_t>(sfxmake::EndRecordPosition(archive, 0)), damaged);
    if (intact && damaged) {
        std::string all;
        for (const std::string& b : boxes) all += " [" + b + "]";
        Finding("the extractor cannot walk an accepted archive of intact entries:" + all);
    }
    return 0;
}
