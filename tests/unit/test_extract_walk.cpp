// The extraction run and the record walk: what a whole run writes, returns
// and shows for well-formed, truncated and damaged archives.
#include <gtest/gtest.h>

#include "extract/extract.h"
#include "platform/platform.h"
#include "base/messages.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

class WalkTest : public ExtractTest {};

TEST_F(WalkTest, ExtractsEveryEntryBehindTheStubAndWalksTheCentralDirectory) {
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 13);
    std::vector<Entry> entries = {
        {.name = "stored.bin", .data = big},
        {.name = "docs/read.me", .data = std::string(3000, 'r') + "end", .method = 8},
        {.name = "docs/empty.txt", .data = ""},
    };
    EXPECT_EQ(Run(ztest::Zip(entries)), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\stored.bin"), big);
    EXPECT_EQ(ReadFile("C:\\out\\in\\docs\\read.me"), entries[1].data);
    EXPECT_TRUE(Exists("C:\\out\\in\\docs\\empty.txt"));
    EXPECT_EQ(rs.progress.filesProcessed, 3u);
    EXPECT_TRUE(host().boxes.empty());
    // The central records' names were read (and discarded) in turn.
    EXPECT_STREQ(rs.entry.path, "docs/empty.txt");
}

TEST_F(WalkTest, AnArchiveOfOnlyAnEndRecordCompletesWithNothingWritten) {
    auto before = Tree();
    EXPECT_EQ(Run(ztest::EndRecord(0, 0, 0, "a comment")), 0);
    auto after = Tree();
    after.erase("/c/SETUP.EXE");
    before.erase("/c/SETUP.EXE");
    EXPECT_EQ(after, before);
    EXPECT_EQ(rs.progress.filesProcessed, 0u);
    EXPECT_TRUE(host().boxes.empty());
}

TEST_F(WalkTest, ShortReadsEndTheRunWithTheirCodes) {
    Entry e{.name = "a.txt", .data = "hello"};
    std::string local = ztest::LocalRecord(e);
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
        ASSERT_EQ(Run(c.archive), 2);
        ASSERT_EQ(host().boxes.size(), 1u);
        EXPECT_EQ(host().boxes[0].text, ReadError(c.code));
        EXPECT_EQ(host().boxes[0].caption, "Korvel Self-Extractor");
        EXPECT_EQ(host().boxes[0].type, plat::kMbIconError);
        // The entry before the damage stays.
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "hello");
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
        EXPECT_EQ(Run(ztest::LocalRecord(a) + c.between + ztest::Zip({b})), 2);
        EXPECT_EQ(LastBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
        EXPECT_TRUE(Exists("C:\\out\\in\\a.txt"));
        EXPECT_FALSE(Exists("C:\\out\\in\\b.txt"));
    }
}

// A name holding a NUL byte is not the name it stores: a damaged header,
// refused before anything of the entry is created.
TEST_F(WalkTest, NamesHoldingANulByteAreABadHeader) {
    for (std::string name : {std::string("\0docs/a.txt", 11), std::string("a\0/../../x", 11), std::string("\0", 1)}) {
        SCOPED_TRACE(name.size());
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        auto before = Tree();
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "1"}, {.name = name, .data = "evil"}})), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid ZIP header.  Possible cause: file transfer error."});
        auto after = Tree();
        before["/c/out"] = after["/c/out"];
        before["/c/out/in"] = after["/c/out/in"];
        before["/c/out/in/first.txt"] = "1";
        before["/c/SETUP.EXE"] = after["/c/SETUP.EXE"];
        EXPECT_EQ(after, before);
    }
}

TEST_F(WalkTest, TheSpanningMarkerIsPassedOver) {
    Entry a{.name = "a.txt", .data = "first"};
    EXPECT_EQ(Run("PK00" + ztest::Zip({a})), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "first");
}

TEST_F(WalkTest, NamesUpTo200BytesPass) {
    std::string n200(196, 'n');
    n200 += ".txt";
    std::string n201 = "x" + n200;
    const std::string tooLong = Message(IDS_NAME_TOO_LONG);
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
    EXPECT_EQ(tooLong,
              "Zip contains filenames longer than are allowed by\nWindows. Korvel Self-Extractor cannot process "
              "this\nZip file.");
}

TEST_F(WalkTest, AFirstRecordOffsetOutOfReachIsASeekError) {
    WriteFile(rs.archive.selfPath, ztest::Zip({{.name = "a.txt", .data = "a"}}));
    cfg.firstRecordOffset = 0x80000000u;
    rs.archive.file = plat::OpenFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
    EXPECT_EQ(RunOpen(), 2);
    EXPECT_EQ(LastBox(), "I/O error on file.  Possible cause: file transfer error.");
}

TEST_F(WalkTest, CancelAtTheOverwriteQuestionReturnsOneAndLeavesLaterEntries) {
    Run(ztest::Zip({{.name = "b.txt", .data = "old b"}}));
    host().boxes.clear();
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdCancel; };
    int r = Run(ztest::Zip({{.name = "a.txt", .data = "new a"},
                            {.name = "b.txt", .data = "new b"},
                            {.name = "c.txt", .data = "new c"}}));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "new a");
    EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), "old b");
    EXPECT_FALSE(Exists("C:\\out\\in\\c.txt"));
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, "File C:\\out\\in\\b.txt already exists.  Overwrite file?");
}

}  // namespace
