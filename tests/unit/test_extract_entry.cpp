// Entry extraction: the data of stored, deflated and encrypted entries, the
// failure table, folder entries, the overwrite question and file times.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "base/abort.h"
#include "decode/zip_methods.h"
#include "extract/extract.h"
#include "extract/run_events.h"
#include "platform/platform.h"
#include "base/messages.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

class EntryTest : public ExtractTest {};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31) ^ (i >> 5));
    return s;
}

TEST_F(EntryTest, StoredAndDeflatedDataWithAndWithoutDescriptor) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + "\n";
    std::vector<Entry> entries = {
        {.name = "s.bin", .data = Pattern(5000)},
        {.name = "sd.bin", .data = Pattern(4096), .descriptor = true},
        {.name = "d.txt", .data = text, .method = 8},
        {.name = "dd.txt", .data = text + "x", .method = 8, .descriptor = true},
    };
    EXPECT_EQ(Run(ztest::Zip(entries)), 0);
    for (const Entry& e : entries) EXPECT_EQ(ReadFile("C:\\out\\in\\" + e.name), e.data) << e.name;
    EXPECT_EQ(rs.progress.filesProcessed, 4u);
    // Every byte written counts as progress.
    EXPECT_EQ(rs.progress.bytesOut, 5000u + 4096u + 2u * text.size() + 1u);
    EXPECT_GT(watcher.pollCount, 0);
}

TEST_F(EntryTest, AnUnsupportedMethodLeavesNoFile) {
    EXPECT_EQ(Run(ztest::Zip({{.name = "m.bin", .data = "shrunk data", .method = 12}})), 2);
    EXPECT_EQ(LastBox(), CatalogText(IDS_BAD_METHOD));
    EXPECT_FALSE(Exists("C:\\out\\in\\m.bin"));
}

// Each method of the extractor's table unpacks (the test archive's builder
// encodes each one: a row added to the table needs its encoder there); the
// methods other archivers write that it does not hold get the
// unsupported-method box, and no file.
TEST_F(EntryTest, TheMethodsOfTheTableUnpackAndNoOthers) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "row " + std::to_string(i % 23) + "\n";
    rs.settings.overwriteAll = 1;
    for (const ZipMethod& m : kExtractorMethods) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(Run(ztest::Zip({{.name = "m.txt", .data = text, .method = m.number}})), 0);
        EXPECT_EQ(ReadFile("C:\\out\\in\\m.txt"), text);
    }
    for (uint16_t other : {1, 6, 9, 12, 14, 93, 95, 98}) {
        if (FindExtractorMethod(other)) continue;
        SCOPED_TRACE(other);
        EXPECT_EQ(Run(ztest::Zip({{.name = "o.txt", .data = text, .method = other}})), 2);
        EXPECT_EQ(LastBox(), CatalogText(IDS_BAD_METHOD));
        EXPECT_FALSE(Exists("C:\\out\\in\\o.txt"));
    }
}

TEST_F(EntryTest, AnEmptyEntryNeverLooksAtTheMethod) {
    EXPECT_EQ(Run(ztest::Zip({{.name = "e.txt", .data = "", .method = 99}})), 0);
    EXPECT_TRUE(Exists("C:\\out\\in\\e.txt"));
    EXPECT_EQ(rs.progress.filesProcessed, 1u);
    EXPECT_TRUE(watcher.statusLines.empty());
}

TEST_F(EntryTest, ACrcMismatchNamesTheFullPathAndBothCrcs) {
    std::string data = "some content";
    uint32_t actual = ztest::Crc32(data);
    struct Case {
        const char* what;
        Entry e;
    } cases[] = {
        {"stored", {.name = "sub/a.txt", .data = data, .crc = 0x12345678}},
        {"deflated", {.name = "sub/a.txt", .data = data, .method = 8, .crc = 0x12345678}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({c.e})), 2);
        char hex[9];
        snprintf(hex, sizeof hex, "%08x", actual);
        EXPECT_EQ(LastBox(), CatalogText(IDS_BAD_CRC, {"C:\\out\\in\\sub\\a.txt", hex, "12345678"}));
        // The file with the wrong content is removed; its folder stays.
        EXPECT_FALSE(Exists("C:\\out\\in\\sub\\a.txt"));
        EXPECT_TRUE(IsFolder("C:\\out\\in\\sub"));
    }
}

TEST_F(EntryTest, AnEntryMustUnpackToItsDeclaredSize) {
    std::string big = Pattern(1 << 20);
    struct Case {
        const char* what;
        Entry e;
        uint64_t declared;
    } cases[] = {
        // 1 MiB of output for 1,024 declared bytes: stopped at the declared size.
        {"deflated, more", {.name = "more.bin", .data = big, .method = 8, .crc = ztest::Crc32(big.substr(0, 1024)), .uncompressedSize = 1024}, 1024},
        {"stored, more", {.name = "more.bin", .data = big, .crc = ztest::Crc32(big.substr(0, 1024)), .uncompressedSize = 1024}, 1024},
        // Fewer bytes than declared, with the CRC-32 of what there is.
        {"deflated, fewer", {.name = "fewer.bin", .data = "short", .method = 8, .uncompressedSize = 4096}, 4096},
        {"descriptor, fewer", {.name = "fewer.bin", .data = "short", .descriptor = true, .uncompressedSize = 6}, 6},
        // A Zip64 size past 32 bits is counted in full, not cut to its low half (5).
        {"Zip64, fewer", {.name = "fewer.bin", .data = "short", .zip64 = true, .zip64UncompressedSize = 0x100000005u},
         0x100000005u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "kept"}, c.e, {.name = "after.txt", .data = "x"}})), 2);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                                  CatalogText(IDS_BAD_SIZE, {"C:\\out\\in\\" + c.e.name, std::to_string(c.declared)})}));
        EXPECT_EQ(ReadFile("C:\\out\\in\\first.txt"), "kept");
        EXPECT_FALSE(Exists("C:\\out\\in\\" + c.e.name));
        EXPECT_FALSE(Exists("C:\\out\\in\\after.txt"));
        rs.settings.overwriteAll = 1;
    }
    // Never more than the declared size reaches the disk.
    EXPECT_LE(rs.progress.bytesOut, 4u + 65536u);
}

TEST_F(EntryTest, ARunEndedInsideAnEntryLeavesOnlyWholeFiles) {
    std::string big = Pattern(300000);
    std::vector<Entry> entries = {{.name = "done.txt", .data = "whole"}, {.name = "sub/big.bin", .data = big, .method = 8}};
    // The user's abort after the second piece of the big entry.
    int polls = 0;
    watcher.abort = [&] { return ++polls == 3; };
    EXPECT_EQ(Run(ztest::Zip(entries)), kAbortStopped);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(ReadFile("C:\\out\\in\\done.txt"), "whole");
    EXPECT_FALSE(Exists("C:\\out\\in\\sub\\big.bin"));
    EXPECT_TRUE(IsFolder("C:\\out\\in\\sub"));

    // An archive cut in the middle of the big entry's data: a read error.
    watcher.abort = nullptr;
    rs.settings.overwriteAll = 1;
    std::string zip = ztest::Zip(entries, /*withCentral=*/false);
    EXPECT_EQ(Run(zip.substr(0, zip.size() - 1000)), 2);
    EXPECT_EQ(LastBox(), ReadError(2));
    EXPECT_EQ(ReadFile("C:\\out\\in\\done.txt"), "whole");
    EXPECT_FALSE(Exists("C:\\out\\in\\sub\\big.bin"));
}

// Bytes behind the end of a Deflate stream but inside the entry's compressed
// size are read over; the next entry follows them. The CRC-32 and the size
// are still checked.
TEST_F(EntryTest, BytesBehindTheEndOfADeflateStreamAreSkipped) {
    std::string data = Pattern(3000);
    std::string stream = ztest::Deflate(data);
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", ztest::Crc32(data));
    struct Case {
        const char* what;
        Entry e;
        int result;
        std::string box;  // empty: none
    } cases[] = {
        {"a few bytes", {.name = "a.bin", .data = data, .method = 8, .payload = stream + "LEFTOVER"}, 0, ""},
        // More than one refill of the input buffer behind the stream.
        {"more than a refill", {.name = "a.bin", .data = data, .method = 8, .payload = stream + std::string(70000, 'j')}, 0, ""},
        {"descriptor", {.name = "a.bin", .data = data, .method = 8, .descriptor = true, .payload = stream + "LEFTOVER"}, 0, ""},
        {"encrypted", {.name = "a.bin", .data = data, .method = 8, .password = "pw",
                       .payload = ztest::Encrypt("pw", static_cast<uint8_t>(ztest::Crc32(data) >> 24), stream + "LEFT")}, 0, ""},
        {"wrong CRC", {.name = "a.bin", .data = data, .method = 8, .payload = stream + "LEFTOVER", .crc = 0x12345678}, 2,
         CatalogText(IDS_BAD_CRC, {"C:\\out\\in\\a.bin", crc, "12345678"})},
        {"wrong size", {.name = "a.bin", .data = data, .method = 8, .payload = stream + "LEFTOVER", .uncompressedSize = 3001}, 2,
         CatalogText(IDS_BAD_SIZE, {"C:\\out\\in\\a.bin", "3001"})},
    };
    char password[] = "pw";
    rs.settings.password = password;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({c.e, {.name = "b.bin", .data = "b"}})), c.result);
        if (c.result == 0) {
            EXPECT_TRUE(host().boxes.empty()) << LastBox();
            EXPECT_EQ(ReadFile("C:\\out\\in\\a.bin"), data);
            EXPECT_EQ(ReadFile("C:\\out\\in\\b.bin"), "b");
        } else {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
            // The a.bin of the cases before stays as they wrote it.
            EXPECT_EQ(ReadFile("C:\\out\\in\\a.bin"), data);
        }
    }
    rs.settings.password = nullptr;
}

// A stream the decoder rejects names the entry; its cut file is removed,
// the files before it stay.
TEST_F(EntryTest, DamagedDeflateDataIsReported) {
    std::string data = Pattern(3000);
    std::string stream = ztest::Deflate(data);
    struct Case {
        const char* what;
        std::string payload;
    } cases[] = {
        {"cut short", stream.substr(0, stream.size() / 2)},
        {"reserved block type", "\x07"},
        {"stored block length and its complement differ", std::string("\x01\x05\x00\x00\x00", 5) + "hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        Entry e{.name = "sub/a\x01.bin", .data = data, .method = 8, .payload = c.payload};
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "kept"}, e, {.name = "b.bin", .data = "b"}})), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_BAD_DATA, {"C:\\out\\in\\sub\\a\\x01.bin"})});
        EXPECT_EQ(ReadFile("C:\\out\\in\\first.txt"), "kept");
        EXPECT_FALSE(Exists("C:\\out\\in\\sub\\a\x01.bin"));
        EXPECT_FALSE(Exists("C:\\out\\in\\b.bin"));
    }
}

TEST_F(EntryTest, ANameOfLengthZeroIsADamagedHeader) {
    EXPECT_EQ(Run(ztest::Zip({{.name = "", .data = "x"}})), 2);
    EXPECT_EQ(LastBox(), CatalogText(IDS_BAD_HEADER));
    EXPECT_FALSE(Exists("C:\\out\\in"));
}

TEST_F(EntryTest, FolderEntriesAreCreatedWithoutQuestionAndNotCounted) {
    Entry after{.name = "after.txt", .data = "after"};
    struct Case {
        const char* what;
        Entry folder;
    } cases[] = {
        {"plain", {.name = "a/b/"}},
        {"backslash", {.name = "a\\b\\"}},
        // No uncompressed size: the 2 bytes of data are stepped over.
        {"data skipped", {.name = "a/b/", .payload = "zz", .compressedSize = 2, .uncompressedSize = 0}},
        // An uncompressed size: nothing is skipped, the next record follows the extra field.
        {"nothing skipped", {.name = "a/b/", .payload = "", .compressedSize = 2, .uncompressedSize = 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({c.folder, after})), 0);
        EXPECT_TRUE(IsFolder("C:\\out\\in\\a\\b"));
        EXPECT_EQ(ReadFile("C:\\out\\in\\after.txt"), "after");
        EXPECT_EQ(rs.progress.filesProcessed, 1u);
    }
    // Existing folders: still no question.
    rs.settings.overwriteAll = 0;
    host().boxes.clear();
    EXPECT_EQ(Run(ztest::Zip({{.name = "a/"}, {.name = "a/b/"}})), 0);
    EXPECT_TRUE(host().boxes.empty());
    EXPECT_EQ(rs.progress.filesProcessed, 0u);
}

TEST_F(EntryTest, HugeSizesOfSkippedDataNeverStepBackwards) {
    // Sizes of 2 GiB and more are skipped forward: past the end of the file,
    // where the next signature read fails, instead of back into the archive.
    EXPECT_EQ(Run(ztest::Zip({{.name = "d/", .payload = "", .compressedSize = 0xFFFFFFE0u, .uncompressedSize = 0}})),
              2);
    EXPECT_EQ(LastBox(), ReadError(9));

    Run(ztest::Zip({{.name = "x.txt", .data = "old"}}));
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdNo; };
    EXPECT_EQ(Run(ztest::Zip({{.name = "x.txt", .data = "new", .payload = "", .compressedSize = 0x80000000u}})), 2);
    EXPECT_EQ(LastBox(), ReadError(9));
    EXPECT_EQ(ReadFile("C:\\out\\in\\x.txt"), "old");

    // A Zip64 size near 2^63 or 2^64: the position would pass what a file
    // position holds. No seek is made, and the run ends at once with an I/O
    // error.
    for (uint64_t size : {uint64_t(0x7FFFFFFFFFFFFFF0u), ~uint64_t(0)}) {
        EXPECT_EQ(Run(ztest::Zip({{.name = "d/", .extra = ztest::Zip64Field({0, size}), .payload = "",
                                   .compressedSize = 0xFFFFFFFFu, .uncompressedSize = 0xFFFFFFFFu}})),
                  2);
        EXPECT_EQ(LastBox(), CatalogText(IDS_SEEK_ERROR));
    }
}

TEST_F(EntryTest, SizesFromTheZip64Field) {
    std::string data = Pattern(3000);
    std::string timestamp = ztest::Le16(0x5455) + ztest::Le16(5) + '\x01' + ztest::Le32(1600000000);
    struct Case {
        const char* what;
        Entry e;
    } cases[] = {
        {"both sizes", {.name = "a.bin", .data = data, .zip64 = true}},
        {"deflated, 64-bit descriptor", {.name = "a.bin", .data = data, .method = 8, .descriptor = true, .zip64 = true}},
        {"behind another field", {.name = "a.bin", .data = data, .extra = timestamp, .zip64 = true}},
        // A header that marks one size may give only that one.
        {"compressed size alone", {.name = "a.bin", .data = data, .extra = ztest::Zip64Field({3000}),
                                   .compressedSize = 0xFFFFFFFFu}},
        {"uncompressed size alone", {.name = "a.bin", .data = data, .method = 8, .extra = ztest::Zip64Field({3000}),
                                     .uncompressedSize = 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rs.settings.overwriteAll = 1;
        // The entry behind shows the walk went on at the right place.
        EXPECT_EQ(Run(ztest::Zip({c.e, {.name = "after.txt", .data = "next"}})), 0);
        EXPECT_TRUE(host().boxes.empty());
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.bin"), data);
        EXPECT_EQ(ReadFile("C:\\out\\in\\after.txt"), "next");
    }
}

TEST_F(EntryTest, AZip64SizeNoFieldGivesIsADamagedHeader) {
    struct Case {
        const char* what;
        Entry e;
    } cases[] = {
        {"no field", {.name = "a.bin", .data = "x", .compressedSize = 0xFFFFFFFFu}},
        {"one value for two sizes", {.name = "a.bin", .data = "x", .extra = ztest::Zip64Field({1}),
                                     .compressedSize = 0xFFFFFFFFu, .uncompressedSize = 0xFFFFFFFFu}},
        {"field of 4 bytes", {.name = "a.bin", .data = "x", .extra = ztest::Le16(1) + ztest::Le16(4) + ztest::Le32(1),
                              .uncompressedSize = 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "kept"}, c.e})), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_BAD_HEADER)});
        EXPECT_EQ(ReadFile("C:\\out\\in\\first.txt"), "kept");
        EXPECT_FALSE(Exists("C:\\out\\in\\a.bin"));
    }
}

TEST_F(EntryTest, OverwriteQuestionYesNoAndTicked) {
    auto archive = ztest::Zip({{.name = "a.txt", .data = "new a"}, {.name = "b.txt", .data = "new b"}});
    Run(ztest::Zip({{.name = "a.txt", .data = "old a"}}));
    ASSERT_TRUE(host().boxes.empty());

    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdNo; };
    EXPECT_EQ(Run(archive), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "old a");
    EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), "new b");
    EXPECT_EQ(rs.progress.filesProcessed, 1u);
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_OVERWRITE_QUERY, {"C:\\out\\in\\a.txt"}));
    EXPECT_EQ(host().boxes[0].type, plat::kMbYesNoCancel);

    host().boxes.clear();
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdYes; };
    EXPECT_EQ(Run(archive), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "new a");
    EXPECT_EQ(host().boxes.size(), 2u);  // each existing file asks again
    EXPECT_EQ(rs.progress.filesProcessed, 2u);

    host().boxes.clear();
    rs.settings.overwriteAll = 1;
    WriteFile("C:\\out\\in\\a.txt", "older");
    EXPECT_EQ(Run(archive), 0);
    EXPECT_TRUE(host().boxes.empty());
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "new a");
}

TEST_F(EntryTest, AFolderWhereTheFileGoesFailsAfterYes) {
    Run(ztest::Zip({{.name = "a.txt/"}}));
    EXPECT_EQ(Run(ztest::Zip({{.name = "a.txt", .data = "x"}})), 2);
    ASSERT_EQ(host().boxes.size(), 2u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_OVERWRITE_QUERY, {"C:\\out\\in\\a.txt"}));
    EXPECT_EQ(host().boxes[1].text, CatalogText(IDS_CANT_CREATE_FILE, {"C:\\out\\in\\a.txt"}));
}

time_t Local(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

uint16_t DosDate(int y, int mo, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d); }
uint16_t DosTime(int h, int mi, int s2) { return static_cast<uint16_t>((h << 11) | (mi << 5) | s2); }

TEST_F(EntryTest, FileTimesAreClampedIntoRange) {
    struct Case {
        const char* what;
        uint16_t time, date;
        time_t expected;
    } cases[] = {
        {"plain", DosTime(13, 14, 15), DosDate(2001, 2, 3), Local(2001, 2, 3, 13, 14, 30)},
        {"time all ones", 0xFFFF, DosDate(2001, 2, 3), Local(2001, 2, 3, 23, 59, 58)},
        {"date zero", DosTime(1, 2, 3), 0, Local(1980, 1, 1, 1, 2, 6)},
        {"month 13, day 0", DosTime(0, 0, 0), static_cast<uint16_t>(((2010 - 1980) << 9) | (13 << 5) | 0),
         Local(2010, 12, 1, 0, 0, 0)},
        {"month 0, day 31", DosTime(0, 0, 0), static_cast<uint16_t>(((2010 - 1980) << 9) | (0 << 5) | 31),
         Local(2010, 1, 31, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({{.name = "t.txt", .data = "t", .time = c.time, .date = c.date}})), 0);
        EXPECT_EQ(MTime("C:\\out\\in\\t.txt"), static_cast<long>(c.expected));
    }
    // 30 February survives the clamps but does not exist: the file keeps
    // the time its creation gave it.
    time_t before = time(nullptr);
    EXPECT_EQ(Run(ztest::Zip({{.name = "feb.txt", .data = "f", .date = DosDate(2001, 2, 30)}})), 0);
    EXPECT_GE(MTime("C:\\out\\in\\feb.txt"), static_cast<long>(before) - 2);
}

std::string Le64(uint64_t v) { return ztest::Le32(static_cast<uint32_t>(v)) + ztest::Le32(static_cast<uint32_t>(v >> 32)); }
std::string Block(uint16_t id, const std::string& data) {
    return ztest::Le16(id) + ztest::Le16(static_cast<uint16_t>(data.size())) + data;
}
uint64_t FileTime(time_t t) { return (static_cast<uint64_t>(t) + 11644473600u) * 10000000u; }
// The NTFS field: 4 reserved bytes, tag 1 with the last-write, last-access
// and creation times (the first tagSize bytes of them).
std::string Ntfs(time_t mtime, uint16_t tagSize = 24) {
    std::string times = Le64(FileTime(mtime) + 4999999) + Le64(FileTime(mtime) + 1) + Le64(FileTime(mtime) + 2);
    return Block(0x000A, std::string(4, '\0') + ztest::Le16(1) + ztest::Le16(tagSize) + times.substr(0, tagSize));
}
// The extended timestamp: flags, then the Unix time of the last change.
std::string Ut(uint8_t flags, uint32_t t) { return Block(0x5455, std::string(1, static_cast<char>(flags)) + ztest::Le32(t)); }

// An exact time in the local extra field (UTC) sets the file's time; the
// DOS time (local time) is left for entries without one, and for fields
// that cannot be trusted.
TEST_F(EntryTest, ExactTimesFromTheExtraField) {
    const time_t ntfs = 1600000000, ut = 1234567890;
    const time_t dos = Local(2020, 6, 15, 12, 0, 0);
    const std::string other = Block(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
    struct Case {
        const char* what;
        std::string extra;
        time_t expected;
    } cases[] = {
        {"neither", other, dos},
        {"NTFS", Ntfs(ntfs), ntfs},
        {"extended timestamp", Ut(1, ut), ut},
        {"both: NTFS", Ut(3, ut) + Ntfs(ntfs), ntfs},
        {"NTFS behind a block of 60,000 bytes", other + Block(0xCAFE, std::string(60000, 'x')) + Ntfs(ntfs), ntfs},
        {"a timestamp without the modification time", Ut(2, ut), dos},
        {"a short timestamp", Block(0x5455, std::string("\x01\x00\x00", 3)), dos},
        {"a short NTFS time tag", Ntfs(ntfs, 16), dos},
        {"a short NTFS time tag, a good timestamp", Ntfs(ntfs, 16) + Ut(1, ut), ut},
        {"an NTFS tag past its block", Block(0x000A, std::string(4, '\0') + ztest::Le16(1) + ztest::Le16(24) + Le64(FileTime(ntfs))), dos},
        {"a block past the field's end", Ut(1, ut) + ztest::Le16(0xCAFE) + ztest::Le16(100) + "xx", dos},
        {"padding behind the blocks", Ut(1, ut) + std::string(3, '\0'), ut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({{.name = "t.txt", .data = "t", .method = 8, .extra = c.extra}, {.name = "u.txt", .data = "u"}})), 0);
        EXPECT_EQ(ReadFile("C:\\out\\in\\t.txt"), "t");
        EXPECT_EQ(MTime("C:\\out\\in\\t.txt"), static_cast<long>(c.expected));
        // The next entry has no exact time of its own.
        EXPECT_EQ(MTime("C:\\out\\in\\u.txt"), static_cast<long>(dos));
    }
}

TEST_F(EntryTest, EncryptedEntriesWithTheRightPassword) {
    char password[] = "s3cret";
    rs.settings.password = password;
    std::string text = Pattern(2500) + std::string(3000, 'q');
    std::vector<Entry> entries = {
        {.name = "s.bin", .data = text, .password = password},
        {.name = "sd.bin", .data = text, .password = password, .descriptor = true},
        {.name = "d.bin", .data = text, .method = 8, .password = password},
        {.name = "dd.bin", .data = text, .method = 8, .password = password, .descriptor = true},
        {.name = "empty.bin", .data = "", .password = password},
    };
    EXPECT_EQ(Run(ztest::Zip(entries)), 0);
    for (const Entry& e : entries) EXPECT_EQ(ReadFile("C:\\out\\in\\" + e.name), e.data) << e.name;
    EXPECT_EQ(rs.progress.filesProcessed, 5u);
}

// The overwrite question goes to whoever watches the run, as an event: the
// watcher's answer, not a box, decides the file's bytes and how the run
// ends; a run nobody watches overwrites, as a box nobody answers did.
TEST_F(EntryTest, TheWatchersAnswerToTheOverwriteQuestionDrivesTheRun) {
    class Answering final : public RunEvents {
    public:
        OverwriteAnswer answer = OverwriteAnswer::kKeep;
        std::vector<std::string> asked;
        uint64_t size = 0, compressedSize = 0;

    private:
        OverwriteAnswer OnAskOverwrite(const OverwriteQuestion& q) override {
            asked.push_back(std::string(q.displayName) + " | " + q.question);
            size = q.size;
            compressedSize = q.compressedSize;
            return answer;
        }
    };
    const std::string question = "C:\\out\\in\\a.txt | File C:\\out\\in\\a.txt already exists.  Overwrite file?";
    struct Case {
        const char* what;
        bool watched;
        OverwriteAnswer answer;
        int exitCode;
        const char* a;   // a.txt afterwards
        const char* b;   // b.txt afterwards; nullptr: not written
    } cases[] = {
        {"overwrite", true, OverwriteAnswer::kOverwrite, 0, "new contents of a", "new b"},
        {"keep", true, OverwriteAnswer::kKeep, 0, "old a", "new b"},
        {"cancel", true, OverwriteAnswer::kCancel, 1, "old a", nullptr},
        {"nobody watches", false, OverwriteAnswer::kKeep, 0, "new contents of a", "new b"},
    };
    auto archive = ztest::Zip({{.name = "a.txt", .data = "new contents of a", .method = 8}, {.name = "b.txt", .data = "new b"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HostOf("C:\\out"));
        std::filesystem::create_directories(HostOf("C:\\out\\in"));
        WriteFile("C:\\out\\in\\a.txt", "old a");
        host().boxes.clear();
        Answering watcher;
        watcher.answer = c.answer;
        rs.events = c.watched ? &watcher : nullptr;
        WriteFile(rs.archive.selfPath, "MZ" + archive);
        cfg.firstRecordOffset = 2;
        rs.archive.file = plat::OpenFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
        RunExtraction(rs);
        plat::CloseFile(rs.archive.file);
        rs.archive.file = 0;
        rs.events = &this->watcher;
        EXPECT_EQ(rs.exitCode, c.exitCode);
        EXPECT_TRUE(host().boxes.empty()) << BoxTexts()[0];
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), c.a);
        if (c.b)
            EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), c.b);
        else
            EXPECT_FALSE(Exists("C:\\out\\in\\b.txt"));
        if (c.watched) {
            EXPECT_EQ(watcher.asked, std::vector<std::string>{question});
            EXPECT_EQ(watcher.size, 17u);
            EXPECT_LT(watcher.compressedSize, 17u + 5u);
            EXPECT_GT(watcher.compressedSize, 0u);
        }
    }
}

TEST_F(EntryTest, ARefusedPasswordLeavesTheExistingFileUntouched) {
    Run(ztest::Zip({{.name = "x.txt", .data = "precious"}}));
    char wrong[] = "wrong";
    struct Case {
        const char* what;
        char* password;
        MessageId message;
        uint16_t flags;
    } cases[] = {
        {"no password", nullptr, IDS_NO_PASSWORD, 0},
        {"wrong password", wrong, IDS_BAD_PASSWORD, 0},
        {"wrong password, descriptor", wrong, IDS_BAD_PASSWORD, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.password = c.password;
        Entry e{.name = "x.txt", .data = "replacement", .method = 8, .flags = c.flags, .password = "right"};
        EXPECT_EQ(Run(ztest::Zip({e})), 2);
        // The overwrite question comes first, then the refusal.
        ASSERT_EQ(host().boxes.size(), 2u);
        EXPECT_EQ(host().boxes[0].type, plat::kMbYesNoCancel);
        EXPECT_EQ(host().boxes[1].text, CatalogText(c.message));
        EXPECT_EQ(ReadFile("C:\\out\\in\\x.txt"), "precious");
    }
}

TEST_F(EntryTest, AnEncryptionHeaderCutShortIsReadErrorFourteen) {
    char password[] = "pw";
    rs.settings.password = password;
    Entry e{.name = "x.txt", .data = "abc", .password = "pw"};
    std::string local = ztest::LocalRecord(e);
    EXPECT_EQ(Run(local.substr(0, local.size() - 3 - 5)), 2);
    EXPECT_EQ(LastBox(), ReadError(14));
}

}  // namespace
