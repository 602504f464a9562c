// Spanned sets: disk numbers from volume labels, the disk prompts, and runs
// whose records continue on the next disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "extract/volume.h"
#include "platform/platform.h"
#include "base/report.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"
#include "support/pe_sign.h"

using ztest::Entry;

namespace {

class VolumeTest : public ExtractTest {
protected:
    void SetUp() override {
        ExtractTest::SetUp();
        strcpy(rs.archive.selfPath, "A:\\SETUP.EXE");
        rs.archive.spanned = 1;
        rs.archive.exeVolumes = 1;
    }
    // Disk n: a folder labelled "PKBACK# 00n" holding file (SETUP.EXE by default).
    std::string Disk(int n, const std::string& bytes, const std::string& file = "SETUP.EXE") {
        char label[16];
        snprintf(label, sizeof label, "PKBACK# %03d", n);
        std::string dir = MapDrive('A', "disk" + std::to_string(n), label);
        disks[n] = dir;
        WriteFile("A:\\" + file, bytes);
        return dir;
    }
    // Answers an insert-disk prompt by putting the wanted disk into drive A.
    void SwapOnPrompt() {
        host().answer = [this](const std::string& text, const std::string&, uint32_t type) {
            int n = 0;
            if (sscanf(text.c_str(), insertDisk.c_str(), &n) == 1 && disks.count(n)) {
                host().drives['A'] = disks[n];
                return plat::kIdOk;
            }
            return (type & 0xF) == plat::kMbAbortRetryIgnore ? plat::kIdAbort : plat::kIdCancel;
        };
    }
    int RequestAndCatch(uint16_t disk, uint32_t exeNaming) {
        return RunRecoverable([&] { RequestVolume(rs, disk, exeNaming); });
    }
    std::string ReadAll() {
        std::string s;
        char buf[256];
        int32_t n;
        while ((n = plat::ReadFile(rs.archive.file, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
    std::map<int, std::string> disks;
    // The prompt's text up to its disk number: "Please insert disk %d".
    const std::string insertDisk = [] {
        const std::string text = CatalogText(IDS_INSERT_DISK);
        return text.substr(0, text.find("%d") + 2);
    }();
};

TEST_F(VolumeTest, DiskNumbersFromLabels) {
    struct Case {
        char letter;
        const char* label;  // nullptr: no label file
        uint16_t number;
    } cases[] = {
        {'D', "PKBACK# 001", 1},   {'E', "PKBACK# 012", 12},   {'F', "PKBACK#.003", 3},
        {'G', "PKBACK#003", 0xFFFF}, {'H', "PKBACK# 002 X", 2}, {'I', "PKBACK# ", 0},
        {'J', "pkback# 002", 0xFFFF}, {'K', nullptr, 0xFFFF},   {'L', "BACKUP 001", 0xFFFF},
        {'M', "PKBACK# 70000", 70000 & 0xFFFF},
    };
    for (const Case& c : cases) {
        MapDrive(c.letter, std::string("drive-") + c.letter, c.label ? c.label : "");
        char drive[3] = {c.letter, ':', 0};
        EXPECT_EQ(ReadVolumeNumber(drive), c.number) << (c.label ? c.label : "(none)");
    }
    // An unmapped letter, and a mapped folder that is missing: empty drives.
    EXPECT_EQ(ReadVolumeNumber("Z:"), 0xFFFF);
    host().drives['Y'] = root + "/no-such-folder";
    EXPECT_EQ(ReadVolumeNumber("Y:"), 0xFFFF);
}

TEST_F(VolumeTest, TheRightDiskOpensWithoutAQuestion) {
    Disk(2, "disk two exe");
    WriteFile("A:\\SETUP.ZIP", "disk two zip");
    EXPECT_EQ(RequestAndCatch(2, 1), 0);
    EXPECT_EQ(ReadAll(), "disk two exe");
    EXPECT_EQ(RequestAndCatch(2, 0), 0);
    EXPECT_EQ(ReadAll(), "disk two zip");
    EXPECT_EQ(rs.archive.currentDisk, 2);
    EXPECT_TRUE(host().boxes.empty());
}

TEST_F(VolumeTest, AnotherDiskOfTheSetAsksForTheWantedOne) {
    Disk(2, "two");
    Disk(3, "three");
    SwapOnPrompt();
    EXPECT_EQ(RequestAndCatch(2, 1), 0);
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_INSERT_DISK, {"2", "A:"}));
    EXPECT_EQ(host().boxes[0].type, plat::kMbOkCancel);
    EXPECT_EQ(ReadAll(), "two");
    EXPECT_EQ(rs.archive.currentDisk, 2);

    // Cancel: the user stopped the run, and no file is open.
    host().drives['A'] = disks[3];
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdCancel; };
    EXPECT_EQ(RequestAndCatch(2, 1), kAbortStopped);
    EXPECT_EQ(rs.archive.file, 0);
}

TEST_F(VolumeTest, AMissingOrUnlabelledDiskAsksAbortRetryIgnore) {
    const std::string wrongDisk = CatalogText(IDS_WRONG_DISK, {"2"});
    std::string unlabelled = MapDrive('A', "unlabelled");
    WriteFile("A:\\SETUP.EXE", "unlabelled");
    host().drives.erase('A');  // empty drive

    // Abort: the user stopped the run, no further message.
    EXPECT_EQ(RequestAndCatch(2, 1), kAbortStopped);
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, wrongDisk);
    EXPECT_EQ(host().boxes[0].type, plat::kMbIconQuestion | plat::kMbAbortRetryIgnore);

    // Retry after inserting a disk of the set; then Ignore with an unlabelled disk.
    Disk(2, "two");
    host().drives.erase('A');
    host().boxes.clear();
    host().answer = [this](const std::string&, const std::string&, uint32_t) {
        host().drives['A'] = disks[2];
        return plat::kIdRetry;
    };
    EXPECT_EQ(RequestAndCatch(2, 1), 0);
    EXPECT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(ReadAll(), "two");

    host().drives['A'] = unlabelled;
    host().boxes.clear();
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdIgnore; };
    EXPECT_EQ(RequestAndCatch(2, 1), 0);
    EXPECT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(rs.archive.currentDisk, 2);
    EXPECT_EQ(ReadAll(), "unlabelled");
}

TEST_F(VolumeTest, VolumeFileNames) {
    // No file on the disk: the header-corrupt report.
    Disk(1, "one", "OTHER.EXE");
    EXPECT_EQ(RequestAndCatch(1, 1), 2);
    EXPECT_EQ(LastBox(), "Korvel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");

    // A last component without '.': the extension is appended, and a '.' in
    // a folder name above it is left alone.
    mkdir(HostOf("A:\\dir.d").c_str(), 0755);
    WriteFile("A:\\dir.d\\SETUP.ZIP", "appended");
    strcpy(rs.archive.selfPath, "A:\\dir.d\\SETUP");
    EXPECT_EQ(RequestAndCatch(1, 0), 0);
    EXPECT_EQ(ReadAll(), "appended");

    // Code page 932: the folder 表 (0x95 0x5C) and the extension ソ (0x83 0x5C)
    // end in the byte of '\', which separates nothing there: the extension
    // is replaced.
    host().codePage = 932;
    mkdir(HostOf("A:\\\x95\x5C").c_str(), 0755);
    WriteFile("A:\\\x95\x5C\\SETUP.ZIP", "replaced");
    strcpy(rs.archive.selfPath, "A:\\\x95\x5C\\SETUP.\x83\x5C");
    EXPECT_EQ(RequestAndCatch(1, 0), 0);
    EXPECT_EQ(ReadAll(), "replaced");
}

TEST_F(VolumeTest, WithoutADriveLetterDiskOneIsTakenAndLaterDisksAsked) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    mkdir((root + "/share").c_str(), 0755);
    WriteFile("share\\SETUP.EXE", "volume");
    strcpy(rs.archive.selfPath, "share\\SETUP.EXE");
    EXPECT_EQ(RequestAndCatch(1, 1), 0);
    EXPECT_TRUE(host().boxes.empty());
    EXPECT_EQ(ReadAll(), "volume");
    EXPECT_EQ(RequestAndCatch(2, 1), 0);
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_INSERT_DISK, {"2", "share"}));
    EXPECT_EQ(rs.archive.currentDisk, 2);
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdCancel; };
    EXPECT_EQ(RequestAndCatch(3, 1), kAbortStopped);
    ASSERT_EQ(chdir(cwd), 0);
}

// Whole runs over a spanned set in drive A.
class SpannedRunTest : public VolumeTest {
protected:
    int RunSet() {
        cfg.firstRecordOffset = 8;
        host().drives['A'] = disks[1];
        SwapOnPrompt();
        return RunOpen();
    }
};

TEST_F(SpannedRunTest, WalkStepsOverMarkersAndEndsAtTheFirstCentralHeader) {
    Entry a{.name = "a.txt", .data = "alpha"};
    Entry b{.name = "b.txt", .data = "beta", .method = 8, .descriptor = true};
    // The central signature is followed by nothing: it is never read.
    Disk(1, "MZstub..PK\x07\x08" "JUNK" + ztest::LocalRecord(a) + "PK00" + "????" + ztest::LocalRecord(b) +
                "PK\x01\x02");
    EXPECT_EQ(RunSet(), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "alpha");
    EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), "beta");
    EXPECT_TRUE(host().boxes.empty());
}

TEST_F(SpannedRunTest, RecordsCutAtTheEndOfADiskAreReadFromTheNext) {
    Entry a{.name = "a.txt", .data = "alpha"};
    Entry b{.name = "b.txt", .data = "beta"};
    Entry c{.name = "c.txt", .data = std::string(3000, 'c') + "!", .method = 8};
    std::string bRecord = ztest::LocalRecord(b);
    // Disk 1: a, b's signature and 10 bytes of its header (discarded).
    Disk(1, "MZstub.." + ztest::LocalRecord(a) + bRecord.substr(0, 14));
    // Disk 2: b's whole header from its start, then half a signature.
    Disk(2, bRecord.substr(4) + "PK");
    // Disk 3: the signature again, c, and the central directory.
    Disk(3, ztest::LocalRecord(c) + "PK\x01\x02");
    EXPECT_EQ(RunSet(), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "alpha");
    EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), "beta");
    EXPECT_EQ(ReadFile("C:\\out\\in\\c.txt"), c.data);
    EXPECT_EQ(rs.archive.currentDisk, 3);
    ASSERT_EQ(host().boxes.size(), 2u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_INSERT_DISK, {"2", "A:"}));
    EXPECT_EQ(host().boxes[1].text, CatalogText(IDS_INSERT_DISK, {"3", "A:"}));
}

TEST_F(SpannedRunTest, EntryDataContinuesWhereEachDiskEnds) {
    // Stored and deflated data cut so that the first 2048-byte refill finds
    // 1000 bytes left on disk 1, and a later refill starts exactly at the end
    // of disk 2 (two full refills fit it).
    std::string data;
    for (uint32_t i = 0; data.size() < 40000; ++i) data += std::to_string(i * 2654435761u) + (i % 7 ? " " : "\n");
    for (uint16_t method : {0, 8}) {
        SCOPED_TRACE(method);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        Entry e{.name = "big.txt", .data = data, .method = method};
        Entry tail{.name = "tail.txt", .data = "after the cut"};
        std::string record = ztest::LocalRecord(e);
        size_t dataStart = 30 + e.name.size();
        ASSERT_GT(record.size(), dataStart + 1000 + 4096);
        Disk(1, "MZstub.." + record.substr(0, dataStart + 1000));
        Disk(2, record.substr(dataStart + 1000, 4096));
        Disk(3, record.substr(dataStart + 5096) + ztest::LocalRecord(tail) + "PK\x01\x02");
        EXPECT_EQ(RunSet(), 0);
        EXPECT_EQ(ReadFile("C:\\out\\in\\big.txt"), data);
        EXPECT_EQ(ReadFile("C:\\out\\in\\tail.txt"), tail.data);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{CatalogText(IDS_INSERT_DISK, {"2", "A:"}),
                                                        CatalogText(IDS_INSERT_DISK, {"3", "A:"})}));
    }
}

// Bytes behind the end of a Deflate stream, inside the entry's compressed
// size, that go on to the next disk: read over there too.
TEST_F(SpannedRunTest, BytesBehindADeflateStreamAreSkippedAcrossDisks) {
    std::string data = "spanned " + std::string(5000, 's');
    std::string stream = ztest::Deflate(data);
    Entry e{.name = "a.txt", .data = data, .method = 8, .payload = stream + std::string(3000, 'j')};
    Entry tail{.name = "tail.txt", .data = "after the junk"};
    std::string record = ztest::LocalRecord(e);
    size_t junkStart = 30 + e.name.size() + stream.size();
    // Disk 1 ends where the junk begins, or 1,000 bytes into it.
    for (size_t cut : {junkStart, junkStart + 1000}) {
        SCOPED_TRACE(cut - junkStart);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        Disk(1, "MZstub.." + record.substr(0, cut));
        Disk(2, record.substr(cut) + ztest::LocalRecord(tail) + "PK\x01\x02");
        EXPECT_EQ(RunSet(), 0);
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), data);
        EXPECT_EQ(ReadFile("C:\\out\\in\\tail.txt"), tail.data);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_INSERT_DISK, {"2", "A:"})});
    }
}

// Disk 1 of a signed set of ".EXE" volumes ends in its certificate table
// (made to look like records and data here): its archive part ends where the
// table begins, wherever the disk was cut. An entry pointing beyond the file
// leaves the disk read to its end.
TEST_F(SpannedRunTest, SignedDiskOneEndsWhereItsCertificateTableBegins) {
    std::string data;
    for (uint32_t i = 0; data.size() < 20000; ++i) data += std::to_string(i * 2654435761u) + (i % 7 ? " " : "\n");
    Entry e{.name = "big.txt", .data = data, .method = 8};
    Entry tail{.name = "tail.txt", .data = "after the cut"};
    const std::string record = ztest::LocalRecord(e);
    const std::string archive = "PK\x07\x08" + record + ztest::LocalRecord(tail) + "PK\x01\x02";
    const size_t dataStart = 4 + 30 + e.name.size();
    struct Case {
        const char* name;
        size_t cut;       // of the archive data, on disk 1
        bool signedDisk;  // else unsigned, the entry forged to point beyond the file
    } cases[] = {
        {"cut inside the entry's data", dataStart + 1000, true},
        {"cut in front of a record", 4 + record.size(), true},
        {"entry beyond the file", dataStart + 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        // The PE headers, then zero bytes that make disk 1's unsigned length a
        // multiple of 8, as sfxmake writes them.
        std::string head(0x100, '\0');
        head[0] = 'M';
        head[1] = 'Z';
        petest::Put32At(head, 60, 0x40);
        petest::MakePe32(head);
        head.resize((head.size() + c.cut + 7) / 8 * 8 - c.cut, '\0');
        std::string disk1 = head + archive.substr(0, c.cut);
        if (c.signedDisk)
            EXPECT_EQ(petest::FakeSign(disk1, 1432), head.size() + c.cut);
        else
            petest::SetCertEntry(disk1, 0xFFFFFFF0u, 0x100);
        Disk(1, disk1);
        Disk(2, archive.substr(c.cut));
        cfg.firstRecordOffset = static_cast<uint32_t>(head.size());
        host().drives['A'] = disks[1];
        SwapOnPrompt();
        EXPECT_EQ(RunOpen(), 0);
        EXPECT_EQ(ReadFile("C:\\out\\in\\big.txt"), data);
        EXPECT_EQ(ReadFile("C:\\out\\in\\tail.txt"), tail.data);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{CatalogText(IDS_INSERT_DISK, {"2", "A:"})}));
    }
}

TEST_F(SpannedRunTest, ShortAgainOnTheNextDiskNamesTheExtractor) {
    Entry a{.name = "a.txt", .data = "alpha"};
    struct Case {
        const char* what;
        std::string disk1, disk2;
        int code;
    } cases[] = {
        {"signature", "MZstub.." + ztest::LocalRecord(a) + "PK", "PK", 8},
        {"local header", "MZstub.." + ztest::LocalRecord(a) + "PK\x03\x04" + "0123", "short header", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        Disk(1, c.disk1);
        Disk(2, c.disk2);
        EXPECT_EQ(RunSet(), 2);
        EXPECT_EQ(LastBox(), ReadError(c.code));
    }
}

TEST_F(SpannedRunTest, ZipVolumesStartAtOffsetZero) {
    rs.archive.exeVolumes = 0;
    Entry a{.name = "a.txt", .data = "alpha"};
    Disk(1, "stub of the extractor");
    WriteFile("A:\\SETUP.ZIP", ztest::LocalRecord(a) + "PK\x01\x02");
    EXPECT_EQ(RunSet(), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), "alpha");
}

}  // namespace
