// The byte source and the output sink in file mode: write pieces, abort
// polls, meter positions, CRC-32, read and write failures, spanned refills.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "base/buffers.h"
#include "extract/entry_io.h"
#include "platform/host/host_script.h"
#include "base/report.h"
#include "support/catalog_text.h"
#include "support/decode_support.h"
#include "support/decode_volume_stub.h"

using namespace decode_test;

namespace {

TEST(Crc32, MatchesZlibInPiecesAndWhole) {
    DecoderFixture f;
    // Runs shorter than the three lanes, exactly one round of them, and
    // longer, whole and in pieces of several sizes.
    for (const Bytes& data : {Bytes{}, Bytes{'a'}, TextData(32769), RandomData(100003), BinaryData(5000),
                              RandomData(3 * 4096, 2), RandomData(3 * 4096 + 7, 3)}) {
        f.rs.io.crc = 0xFFFFFFFFu;
        UpdateCrc(f.rs.io, data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(~f.rs.io.crc, ZlibCrc(data));
        for (size_t piece : {2048u, 12289u, 65536u}) {
            f.rs.io.crc = 0xFFFFFFFFu;
            for (size_t at = 0; at < data.size(); at += piece) {
                uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, data.size() - at));
                UpdateCrc(f.rs.io, data.data() + at, n);
            }
            EXPECT_EQ(~f.rs.io.crc, ZlibCrc(data)) << piece;
        }
    }
    EXPECT_EQ(f.rs.io.crcTables.table[0][1], 0x77073096u);
    EXPECT_EQ(f.rs.io.crcTables.table[0][255], 0x2D02EF8Du);
}

TEST(FileSink, StoredCopyWritesInPiecesAndPollsAfterEach) {
    DecoderFixture f;
    Bytes data = BinaryData(150000);
    FileResult r = DecodeEntryFile(f, data, 0);
    EXPECT_EQ(r.writes, (std::vector<uint32_t>{65536, 65536, 18928}));
    EXPECT_EQ(f.watcher.pollCount, 3);
    EXPECT_EQ(f.rs.progress.bytesOut, 150000u);
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.crc, ZlibCrc(data));
}

TEST(FileSink, EmptyEntryReadsNothing) {
    DecoderFixture f;
    FileResult r = DecodeEntryFile(f, Bytes{1, 2, 3}, 0, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.writes.empty());
    EXPECT_EQ(r.crc, 0u);
}

TEST(FileSink, MeterMovesEvery64KiB) {
    DecoderFixture f;
    f.cfg.totalSize = 1000000;
    f.rs.ui.meterShown = 1;
    Bytes data = TextData(300000);
    FileResult r = DecodeEntryFile(f, ZlibDeflate(data, 6, 0), 8);
    ASSERT_EQ(r.out, data);
    // 65536, 131072, 196608, 262144 bytes written: positions 6, 13, 19, 26.
    EXPECT_EQ(f.watcher.meterPositions, (std::vector<uint16_t>{6, 13, 19, 26}));
    EXPECT_EQ(f.rs.progress.meterMark, 262144u);
}

TEST(FileSink, MeterPositionStaysWithinRange) {
    DecoderFixture f;
    f.rs.progress.bytesOut = 3000000;
    f.cfg.totalSize = 1000000;  // more written than the total announced
    EXPECT_EQ(MeterPosition(f.rs.settings, f.rs.progress), 100);
    f.cfg.totalSize = 0;        // no total at all: no division by zero
    EXPECT_EQ(MeterPosition(f.rs.settings, f.rs.progress), 100);
    f.cfg.totalSize = 0xFFFFFFFFu;
    f.rs.progress.bytesOut = 0xFFFFFFFFu;  // the product needs more than 32 bits
    EXPECT_EQ(MeterPosition(f.rs.settings, f.rs.progress), 100);
    f.rs.progress.bytesOut = 0x7FFFFFFFu;
    EXPECT_EQ(MeterPosition(f.rs.settings, f.rs.progress), 49);
    // A total of 4.5 GiB keeps its upper half in the block's second word.
    f.cfg.totalSize = 0x20000000u;
    f.cfg.totalSizeHigh = 1;
    f.rs.progress.bytesOut = 0xFFFFFFFFu;
    EXPECT_EQ(MeterPosition(f.rs.settings, f.rs.progress), 88);
    f.rs.progress.bytesOut = 0x120000000u;
    EXPECT_EQ(MeterPosition(f.rs.settings, f.rs.progress), 100);
}

TEST(FileSink, DeflatedOutputGoesOutInPiecesOf64KiBAtMost) {
    DecoderFixture f;
    Bytes data = TextData(400000, 3);
    FileResult r = DecodeEntryFile(f, ZlibDeflate(data, 6, 0), 8);
    ASSERT_EQ(r.out, data);
    uint64_t total = 0;
    for (uint32_t w : r.writes) {
        EXPECT_GT(w, 0u);
        EXPECT_LE(w, 65536u);
        total += w;
    }
    EXPECT_EQ(total, data.size());
    EXPECT_LE(r.writes.size(), 8u);
    EXPECT_EQ(f.rs.progress.bytesOut, data.size());
}

TEST(FileSink, WriteFailureNamesTheFile) {
    DecoderFixture f;
    strcpy(f.rs.entry.displayName, "read.me");
    std::string path = f.Path("readonly.out");
    WriteFileBytes(path, {});
    f.rs.entry.outputFile = plat::OpenFile(path.c_str(), plat::kOpenReadDenyWrite);  // cannot be written
    std::string in = f.Path("data.bin");
    WriteFileBytes(in, TextData(3000));
    f.rs.archive.file = plat::OpenFile(in.c_str(), plat::kOpenReadDenyWrite);
    f.rs.entry.header.compressedSize = 3000;
    f.rs.entry.inputLeft = 3000;
    f.rs.entry.header.uncompressedSize = 3000;
    EXPECT_EQ(RunRecoverable([&] { DecodeEntryData(f.rs, EntryCoding::kCopy); }), kAbortError);
    auto& boxes = plat::host::Host().boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CatalogText(IDS_WRITE_ERROR, {"read.me"}));
    EXPECT_EQ(boxes[0].type, plat::kMbIconError);
    EXPECT_EQ(f.watcher.pollCount, 0);
}

TEST(FileSink, AbortInThePollEndsTheRun) {
    DecoderFixture f;
    int polls = 0;
    f.watcher.abort = [&] { return ++polls == 2; };
    EXPECT_EQ(DecodeEntryFile(f, TextData(200000), 0).abortCode, kAbortStopped);
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(plat::host::Host().boxes.empty());
}

TEST(ByteSource, ShortReadIsAReadError) {
    DecoderFixture f;
    // The entry claims 5000 bytes; the file holds 3000.
    EXPECT_EQ(DecodeEntryFile(f, TextData(3000), 0, 5000).abortCode, kAbortError);
    auto& boxes = plat::host::Host().boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CatalogText(IDS_READ_ERROR, {"C:\\SETUP.EXE"}) + " <2>");
}

TEST(ByteSource, ReadsAreBoundedByTheCompressedSize) {
    DecoderFixture f;
    Bytes data = TextData(6000);
    // 4100 bytes of the entry, then something else in the file.
    FileResult r = DecodeEntryFile(f, data, 0, 4100);
    EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + 4100));
    EXPECT_EQ(f.rs.entry.inputLeft, 0u);
    EXPECT_EQ(f.rs.entry.header.compressedSize, 4100u);   // the header's value stays
}

TEST(ByteSource, SpannedVolumeContinuesOnTheNextDisk) {
    // Volume 1 ends inside the entry's data (at two places); volume 2 holds
    // the rest.
    for (uint32_t firstPart : {3048u, 4096u}) {
        SCOPED_TRACE(firstPart);
        DecoderFixture f;
        Bytes data = BinaryData(6000);
        std::string v2 = f.Path("disk2.bin");
        WriteFileBytes(v2, Bytes(data.begin() + firstPart, data.end()));
        f.rs.archive.spanned = 1;
        f.rs.archive.currentDisk = 1;
        std::vector<uint16_t> asked;
        VolumeRequest() = [&](RunState& rs, uint16_t disk, uint32_t) {
            asked.push_back(disk);
            plat::CloseFile(rs.archive.file);
            rs.archive.file = plat::OpenFile(v2.c_str(), plat::kOpenReadDenyWrite);
            rs.archive.currentDisk = disk;
        };
        FileResult r = DecodeEntryFile(f, Bytes(data.begin(), data.begin() + firstPart), 0, 6000);
        VolumeRequest() = nullptr;
        EXPECT_EQ(asked, std::vector<uint16_t>{2});
        EXPECT_EQ(r.out, data);
        EXPECT_EQ(r.crc, ZlibCrc(data));
    }
}

TEST(ByteSource, EmptyNextVolumeEndsTheInput) {
    DecoderFixture f;
    Bytes data = TextData(2048);
    std::string v2 = f.Path("disk2.bin");
    WriteFileBytes(v2, {});
    f.rs.archive.spanned = 1;
    VolumeRequest() = [&](RunState& rs, uint16_t disk, uint32_t) {
        plat::CloseFile(rs.archive.file);
        rs.archive.file = plat::OpenFile(v2.c_str(), plat::kOpenReadDenyWrite);
        rs.archive.currentDisk = disk;
    };
    FileResult r = DecodeEntryFile(f, data, 0, 4096);
    VolumeRequest() = nullptr;
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(f.rs.io.inflater.unused, 0u);
}

TEST(ByteSource, MemoryModeLeavesFileStateAlone) {
    DecoderFixture f;
    f.rs.io.crc = 0x12345678u;
    f.rs.progress.bytesOut = 77;
    f.rs.progress.meterMark = 5;
    f.rs.ui.meterShown = 1;
    Bytes data = TextData(100000);
    MemoryResult m = InflateInMemory(f, ZlibDeflate(data, 6, 0), 100000);
    EXPECT_EQ(m.out, data);
    EXPECT_EQ(f.rs.io.crc, 0x12345678u);
    EXPECT_EQ(f.rs.progress.bytesOut, 77u);
    EXPECT_EQ(f.rs.progress.meterMark, 5u);
    EXPECT_TRUE(f.watcher.meterPositions.empty());
    EXPECT_EQ(f.watcher.pollCount, 0);
}

}  // namespace
