// Fuzz target: the Deflate decoder alone, against zlib's raw inflate. What
// zlib decodes, the decoder decodes to the same bytes; what zlib refuses (bad
// data, or a stream that ends too soon), the decoder refuses. Both of the
// decoder's protocols are checked: memory mode (the message catalogue's) and
// file mode (an archive entry, read in 2048-byte refills through the archive
// file, written through the output buffer with its CRC-32).
//
// The window is filled with bytes of an earlier entry before each stream,
// so a match reaching before the stream's first byte, which zlib refuses as
// too far back, cannot go unnoticed.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/byte_io.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "memory_platform.h"
#include "platform/platform.h"
#include "startup/catalog.h"
#include "startup/report.h"
#include "startup/run_state.h"

namespace {

// Streams that decode to more than this are left out: the time goes to
// many varied streams rather than to a few long ones.
constexpr size_t kOutCap = 256u << 10;

struct ZlibResult {
    bool ok = false;
    std::vector<uint8_t> out;
    size_t used = 0;   // input bytes consumed up to the stream's end
};

ZlibResult ZlibInflate(const uint8_t* data, size_t size) {
    ZlibResult r;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t buf[65536];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        r.out.insert(r.out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (r.out.size() > kOutCap) break;
    } while (rc == Z_OK);
    r.ok = rc == Z_STREAM_END;
    r.used = size - z.avail_in;
    inflateEnd(&z);
    return r;
}

[[noreturn]] void Differ(const char* what, size_t ours, size_t theirs) {
    fprintf(stderr, "inflate differs from zlib: %s (ours %zu, zlib %zu)\n", what, ours, theirs);
    abort();
}

struct Prepared {
    RunState rs;
    SfxConfig cfg{};
    Prepared() {
        rs.cfg = &cfg;
        rs.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));
        rs.window = static_cast<uint8_t*>(plat::AllocZeroed(kWindowAlloc));
        AllocIoBuffers(rs);
        BuildCrcTable(rs);
        LoadMessageCatalog(rs);
        strcpy(rs.selfPath, "C:\\SETUP.EXE");
    }
};

void FillWindow(RunState& rs) { memset(rs.window, 0xA5, kWindowSize); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Prepared* p = new Prepared;
    RunState& rs = p->rs;
    ZlibResult z = ZlibInflate(data, size);
    if (z.out.size() > kOutCap) return 0;  // beyond what the comparison holds

    // Memory mode, as the message catalogue is decoded.
    std::vector<uint8_t> dest(z.out.size() + 1);
    FillWindow(rs);
    rs.inPtr = data;
    rs.inLeft = static_cast<uint32_t>(size);
    rs.outPtr = dest.data();
    rs.outEnd = dest.data() + dest.size();
    rs.memoryMode = 1;
    int result = InflateStream(rs);
    rs.memoryMode = 0;
    if (z.ok) {
        if (result != 0) Differ("memory mode refused what zlib decoded", result, 0);
        if (!rs.outPtr || static_cast<size_t>(rs.outPtr - dest.data()) != z.out.size() ||
            (!z.out.empty() && memcmp(dest.data(), z.out.data(), z.out.size()) != 0))
            Differ("memory mode decoded other bytes", rs.outPtr ? rs.outPtr - dest.data() : 0, z.out.size());
    } else if (result == 0) {
        Differ("memory mode decoded what zlib refused", 0, z.out.size());
    }

    // File mode: the stream is an entry's data, read from the archive file.
    memfs::Reset();
    memfs::KeepWrites(kOutCap);
    memfs::PutFile("C:\\SETUP.EXE", data, size);
    rs.archiveFile = plat::OpenFile("C:\\SETUP.EXE", plat::kOpenReadDenyWrite);
    rs.header = {};
    rs.header.compressedSize = static_cast<uint32_t>(size);
    rs.passwordWanted = 0;
    rs.spanned = 0;
    rs.crc = 0xFFFFFFFFu;
    rs.inLeft = 0;
    rs.outCount = 0;
    rs.outPtr = rs.outBuf;
    rs.outputFile = plat::CreateNewFile("C:\\OUT.BIN");
    FillWindow(rs);
    int fileResult = -1;
    try {
        fileResult = InflateStream(rs);
        if (rs.outCount > 0) {
            UpdateCrc(rs, rs.outBuf, rs.outCount);
            plat::WriteFile(rs.outputFile, rs.outBuf, rs.outCount);
        }
    } catch (const RunAbort&) {
        fileResult = -2;  // a read error: cannot happen for a file in memory
    }
    plat::CloseFile(rs.outputFile);
    plat::CloseFile(rs.archiveFile);
    rs.outputFile = 0;
    rs.archiveFile = 0;
    if (fileResult == -2) Differ("file mode reported a read error", 0, 0);
    const std::vector<uint8_t>* written = memfs::FileBytes("C:\\OUT.BIN");
    if (z.ok) {
        if (fileResult != 0) Differ("file mode refused what zlib decoded", fileResult, 0);
        if (!written || *written != z.out) Differ("file mode wrote other bytes", written ? written->size() : 0, z.out.size());
        if (~rs.crc != crc32(0, z.out.data(), static_cast<uInt>(z.out.size())))
            Differ("file mode CRC-32 differs", ~rs.crc, 0);
        // The bytes behind the stream stay unread (handed back to the input).
        if (rs.header.compressedSize + rs.inLeft != size - z.used)
            Differ("file mode consumed another count of bytes", size - rs.header.compressedSize - rs.inLeft, z.used);
    } else if (fileResult == 0) {
        Differ("file mode decoded what zlib refused", 0, z.out.size());
    }
    return 0;
}
