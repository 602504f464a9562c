// The extraction run and the record walk: what a whole run writes, returns
// and shows for well-formed, truncated and damaged archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "extract/extract.h"
#include "platform/platform.h"
#include "base/messages.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

// WalkTest adds nothing to ExtractTest; it only gives these walk tests their own suite name while
// sharing the fixture's rs, cfg, host() and file helpers.
class WalkTest : public ExtractTest {};

TEST_F(WalkTest, ExtractsEveryEntryBehindTheStubAndWalksTheCentralDirectory) {
    std::string big(5000, '\0');
    // Each byte is i * 7 + i / 13 cut to a char, so no short run repeats. For example, i = 13
    // gives 91 + 1 = 92. A block written at the wrong place would fail the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 13);
    std::vector<Entry> entries = {
        {.name = "stored.bin", .data = big},
        {.name = "docs/read.me", .data = std::string(3000, 'r') + "end", .method = 8},
        {.name = "docs/empty.txt", .data = ""},
    };
    // The three entries are a plain file, a method-8 (Deflate) file inside a folder, and an empty
    // file. Run returns 0 only if every one of them comes through with no box shown.
    EXPECT_EQ(Run(ztest::Zip(entries)), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\stored.bin"), big);
    EXPECT_EQ(ReadFile("C:\\out\\in\\docs\\read.me"), entries[1].data);
    EXPECT_TRUE(Exists("C:\\out\\in\\docs\\empty.txt"));
    // The count covers the three files, including the empty one, which is why its existence is
    // checked rather than its contents.
    EXPECT_EQ(rs.progress.filesProcessed, 3u);
    EXPECT_TRUE(host().boxes.empty());
    // The central records' names were read (and discarded) in turn.
    EXPECT_STREQ(rs.entry.storedName, "docs/empty.txt");
}

TEST_F(WalkTest, AnArchiveOfOnlyAnEndRecordCompletesWithNothingWritten) {
    auto before = Tree();
    // The archive is nothing but an end record with zero entries and a comment, so the walk meets
    // the end record at the first record position.
    EXPECT_EQ(Run(ztest::EndRecord(0, 0, 0, "a comment")), 0);
    auto after = Tree();
    // SETUP.EXE is taken out of both snapshots, so the comparison sees only changes elsewhere in
    // the tree, and there must be none.
    after.erase("/c/SETUP.EXE");
    before.erase("/c/SETUP.EXE");
    EXPECT_EQ(after, before);
    EXPECT_EQ(rs.progress.filesProcessed, 0u);
    EXPECT_TRUE(host().boxes.empty());
}

// Each archive keeps a.txt's local record whole, then cuts the next record short. The number in
// each case is the code that ReadError turns into the expected box text.
TEST_F(WalkTest, ShortReadsEndTheRunWithTheirCodes) {
    Entry e{.name = "a.txt", .data = "hello"};
    // The standard local header is 30 bytes. So the "local header cut" case stops at byte 20
    // inside it, and the "name cut" case stops at 32, two bytes into "a.txt".
    std::string local = ztest::LocalRecord(e);
    // The same cuts are made against the 46-byte central header: 30 bytes stops inside it, and 48
    // stops two bytes into the name. The end record is cut at 12 of its 22 bytes.
    std::string central = ztest::CentralRecord(e, 0);
    struct Case {
        const char* what;
        std::string archive;
        int code;
    } cases[] = {
        {"no end record", local, 9},
        {"signature cut", local + "PK", 9},
        {"local header cut", local + local.substr(0, 20), 4},
        {"name cut", local + local.substr(0, 32), 1},
        {"central record cut", local + central.substr(0, 30), 6},
        {"central name cut", local + central.substr(0, 48), 1},
        {"end record cut", local + central + ztest::EndRecord(1, 0, 0).substr(0, 12), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        // ASSERT stops the loop at the first failing case, so later checks never read boxes left
        // over from it.
        ASSERT_EQ(Run(c.archive), 2);
        ASSERT_EQ(host().boxes.size(), 1u);
        EXPECT_EQ(host().boxes[0].text, ReadError(c.code));
        EXPECT_EQ(host().boxes[0].caption, "Korvel Self-Extractor");
        EXPECT_EQ(host().boxes[0].type, plat::kMbIconError);
        // The entry before the damage stays.
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "hello");
        // Setting overwriteAll lets the next case rewrite the a.txt this case left without an
        // overwrite question. That keeps the count at exactly one box.
        rs.settings.overwriteAll = 1;
    }
}

TEST_F(WalkTest, UnknownBytesAtARecordPositionAreABadHeader) {
    Entry a{.name = "a.txt", .data = "first"};
    Entry b{.name = "b.txt", .data = "second"};
    struct Case {
        const char* what;
        std::string between;
    } cases[] = {
        {"stray bytes", "JUNK"},
        {"descriptor signature", std::string("PK\x07\x08", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        // The between bytes sit where the next record's signature is expected, right after a.txt.
        // Neither stray text nor a data-descriptor signature is taken as a record there.
        EXPECT_EQ(Run(ztest::LocalRecord(a) + c.between + ztest::Zip({b})), 2);
        EXPECT_EQ(LastBox(), CatalogText(IDS_BAD_HEADER));
        EXPECT_TRUE(Exists("C:\\out\\in\\a.txt"));
        // The walk stops at the bad bytes, so b's records behind them are never reached.
        EXPECT_FALSE(Exists("C:\\out\\in\\b.txt"));
    }
}

// A name holding a NUL byte is not the name it stores: a damaged header,
// refused before anything of the entry is created.
TEST_F(WalkTest, NamesHoldingANulByteAreABadHeader) {
    // Each name is built with an explicit length so that the NUL bytes and everything after them
    // stay in the name. The three names put the NUL first, before a path with "..", and alone.
    for (std::string name : {std::string("\0docs/a.txt", 11), std::string("a\0/../../x", 11), std::string("\0", 1)}) {
        SCOPED_TRACE(name.size());
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        auto before = Tree();
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "1"}, {.name = name, .data = "evil"}})), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_BAD_HEADER)});
        auto after = Tree();
        // Only these paths may differ: the two output folders, first.txt holding "1", and
        // SETUP.EXE. Copying their after-values into before means any other new path, such as one
        // made from the NUL name, breaks the equality.
        before["/c/out"] = after["/c/out"];
        before["/c/out/in"] = after["/c/out/in"];
        before["/c/out/in/first.txt"] = "1";
        before["/c/SETUP.EXE"] = after["/c/SETUP.EXE"];
        EXPECT_EQ(after, before);
    }
}

TEST_F(WalkTest, AZip64ArchiveUnpacksEveryEntry) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i % 41) + "\n";
    std::vector<Entry> entries = {
        {.name = "stored.bin", .data = std::string(5000, 's'), .zip64 = true},
        {.name = "docs/", .zip64 = true},
        {.name = "docs/deflated.txt", .data = text, .method = 8, .descriptor = true, .zip64 = true},
        {.name = "tail.bin", .data = "tail", .descriptor = true, .zip64 = true},
        {.name = "plain.txt", .data = "no Zip64 here"},
    };
    // The second case builds the archive by hand. Each central record gets the offset its local
    // record will have, which is locals.size() before appending; the first entry is at 0.
    std::string locals, central;
    for (const Entry& e : entries) {
        central += ztest::CentralRecord(e, static_cast<uint32_t>(locals.size()));
        locals += ztest::LocalRecord(e);
    }
    struct Case {
        const char* what;
        std::string archive;
    } cases[] = {
        {"Zip64 end record and locator", ztest::Zip(entries, true, true)},
        // An extensible data sector in the Zip64 end record is stepped over.
        {"Zip64 end record with extensible data",
         locals + central + ztest::Zip64EndRecord(5, central.size(), 0, std::string(300, 'x')) +
             ztest::Zip64Locator(locals.size() + central.size()) + ztest::EndRecord(0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(c.archive), 0);
        EXPECT_TRUE(host().boxes.empty());
        EXPECT_TRUE(IsFolder("C:\\out\\in\\docs"));
        for (const Entry& e : entries) {
            // The folder entry "docs/" has no data to compare; IsFolder covers it above.
            if (e.name.back() != '/') {
                EXPECT_EQ(ReadFile("C:\\out\\in\\" + e.name), e.data) << e.name;
            }
        }
        // Four, not five: the folder entry is not counted as a processed file.
        EXPECT_EQ(rs.progress.filesProcessed, 4u);
    }
}

TEST_F(WalkTest, DamagedZip64EndRecordsEndTheRun) {
    Entry a{.name = "a.txt", .data = "first", .zip64 = true};
    std::string local = ztest::LocalRecord(a), central = ztest::CentralRecord(a, 0);
    std::string zip64End = ztest::Zip64EndRecord(1, central.size(), 0);
    // The locator points at the Zip64 end record, which begins right after the local and central
    // records.
    std::string locator = ztest::Zip64Locator(local.size() + central.size());
    std::string end = ztest::EndRecord(0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const std::string badHeader = CatalogText(IDS_BAD_HEADER);
    struct Case {
        const char* what;
        std::string archive;
        std::string box;
    } cases[] = {
        {"Zip64 end record cut in its size", local + central + zip64End.substr(0, 9), ReadError(7)},
        {"locator cut", local + central + zip64End + locator.substr(0, 12), ReadError(7)},
        // A size no writer gives: damage, not a record to seek across.
        {"Zip64 end record of 2^40 bytes",
         local + central + std::string("PK\x06\x06", 4) + ztest::Le64(uint64_t(1) << 40) + zip64End.substr(12) +
             locator + end,
         badHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(c.archive), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "first");
    }
}

TEST_F(WalkTest, TheSpanningMarkerIsPassedOver) {
    Entry a{.name = "a.txt", .data = "first"};
    // Four bytes of "PK00" come before the first local record, and the walk still reaches a.txt.
    EXPECT_EQ(Run("PK00" + ztest::Zip({a})), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "first");
}

TEST_F(WalkTest, NamesUpTo200BytesPass) {
    // 196 n's plus ".txt" make exactly 200 bytes, and n201 adds one more byte in front.
    std::string n200(196, 'n');
    n200 += ".txt";
    std::string n201 = "x" + n200;
    const std::string tooLong = CatalogText(IDS_NAME_TOO_LONG);
    struct Case {
        const char* what;
        std::string archive;
        int result;
    } cases[] = {
        {"local 200", ztest::Zip({{.name = n200, .data = "ok"}}), 0},
        {"local 201", ztest::Zip({{.name = n201, .data = "no"}}), 2},
        {"central 201",
         ztest::LocalRecord({.name = "a.txt", .data = "a"}) + ztest::CentralRecord({.name = n201, .data = "a"}, 0) +
             ztest::EndRecord(1, 0, 0),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        EXPECT_EQ(Run(c.archive), c.result);
        if (c.result == 2) {
            EXPECT_EQ(LastBox(), tooLong);
        } else {
            EXPECT_TRUE(host().boxes.empty());
        }
    }
    EXPECT_EQ(ReadFile("C:\\out\\in\\" + n200), "ok");
    EXPECT_FALSE(Exists("C:\\out\\in\\" + n201));
}

TEST_F(WalkTest, AFirstRecordOffsetOutOfReach) {
    // Past the end of the file the seek succeeds and the signature read
    // comes up short; a host of the Windows 95 line cannot seek there at all.
    struct Case {
        uint32_t hostVersion;
        std::string box;
    } cases[] = {
        {0x0A280105, ReadError(9)},
        {0xC0000004, CatalogText(IDS_TOO_LARGE)},
    };
    for (const Case& c : cases) {
        host().boxes.clear();
        host().hostVersion = c.hostVersion;
        WriteFile(rs.archive.selfPath, ztest::Zip({{.name = "a.txt", .data = "a"}}));
        // 0x80000000 is 2 GiB, far past the end of this small archive.
        cfg.firstRecordOffset = 0x80000000u;
        // RunOpen works on the file opened here. Each case opens and closes its own handle around
        // the run.
        rs.archive.file = plat::OpenFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
        EXPECT_EQ(RunOpen(), 2) << c.hostVersion;
        EXPECT_EQ(LastBox(), c.box);
        plat::CloseFile(rs.archive.file);
    }
}

// An entry of 4.5 GiB that the user declines to overwrite is stepped over
// in one seek; the entry behind it lies past 4 GiB in the file. The file is
// sparse: only its headers take room on disk.
TEST_F(WalkTest, AnEntrySteppedOverCarriesTheWalkPast4GiB) {
    // 9 << 29 is 9 × 512 MiB, which is 4831838208 bytes; with 7 more the size is 4831838215.
    const uint64_t big = (uint64_t(9) << 29) + 7;  // 4.5 GiB and 7 bytes
    // The 32-bit size fields are set to 0xFFFFFFFF, so the real sizes come from the Zip64 extra
    // field. The payload is empty because its range is the gap left by seekp.
    Entry declined{.name = "big.bin", .extra = ztest::Zip64Field({big, big}), .payload = "",
                   .crc = 0, .compressedSize = 0xFFFFFFFFu, .uncompressedSize = 0xFFFFFFFFu};
    Entry small{.name = "small.txt", .data = "behind 4 GiB"};
    // "MZ-stub-bytes" is 13 bytes, which is why firstRecordOffset is 13.
    std::string head = "MZ-stub-bytes" + ztest::LocalRecord(declined);
    std::string tail = ztest::LocalRecord(small) + ztest::EndRecord(0, 0, 0);
    struct Case {
        uint32_t hostVersion;
        int result;
        std::string box;
    } cases[] = {
        {0x0A280105, 0, ""},
        {0xC0000004, 2, CatalogText(IDS_TOO_LARGE)},
    };
    std::filesystem::create_directories(HostOf("C:\\out\\in"));
    for (const Case& c : cases) {
        host().boxes.clear();
        host().hostVersion = c.hostVersion;
        // Every question is answered No, which declines overwriting big.bin, pre-written as
        // "kept", so its data must be stepped over.
        host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdNo; };
        WriteFile("C:\\out\\in\\big.bin", "kept");
        // small.txt is removed so that the first case's result cannot satisfy the second case.
        if (Exists("C:\\out\\in\\small.txt")) std::remove(HostOf("C:\\out\\in\\small.txt").c_str());
        {
            std::ofstream f(HostOf(rs.archive.selfPath), std::ios::binary | std::ios::trunc);
            f << head;
            // Seeking past the end and then writing places tail at head.size() + big. That is
            // where the walk lands after stepping over the declined entry's data.
            f.seekp(static_cast<std::streamoff>(head.size() + big));
            f << tail;
        }
        cfg.firstRecordOffset = 13;
        rs.archive.file = plat::OpenFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
        EXPECT_EQ(RunOpen(), c.result) << c.hostVersion;
        EXPECT_EQ(ReadFile("C:\\out\\in\\big.bin"), "kept");
        if (c.result == 0) {
            EXPECT_EQ(ReadFile("C:\\out\\in\\small.txt"), "behind 4 GiB");
            // Only small.txt counts; the declined entry does not.
            EXPECT_EQ(rs.progress.filesProcessed, 1u);
        } else {
            EXPECT_FALSE(Exists("C:\\out\\in\\small.txt"));
            EXPECT_EQ(LastBox(), c.box);
        }
        plat::CloseFile(rs.archive.file);
    }
    // The multi-gigabyte archive is removed once both cases are done.
    std::remove(HostOf(rs.archive.selfPath).c_str());
}

TEST_F(WalkTest, CancelAtTheOverwriteQuestionReturnsOneAndLeavesLaterEntries) {
    // The first run leaves b.txt holding "old b", so the second run meets an existing file at its
    // second entry.
    Run(ztest::Zip({{.name = "b.txt", .data = "old b"}}));
    host().boxes.clear();
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdCancel; };
    int r = Run(ztest::Zip({{.name = "a.txt", .data = "new a"},
                            {.name = "b.txt", .data = "new b"},
                            {.name = "c.txt", .data = "new c"}}));
    // Cancel returns 1. a.txt was already written, b.txt keeps its old content, and c.txt is never
    // reached. The single box is the overwrite question for b's full path.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "new a");
    EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), "old b");
    EXPECT_FALSE(Exists("C:\\out\\in\\c.txt"));
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_OVERWRITE_QUERY, {"C:\\out\\in\\b.txt"}));
}

}  // namespace
