// sfxmake reading a spanned set from its disk folders: drive A: holds disk 1,
// and each disk prompt puts the wanted disk's folder in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "platform/platform.h"
#include "io/bytes.h"
#include "zip/spanned_read.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

class SpannedReadTest : public ExtractTest {
protected:
    // Marks the run as spanned across executable volumes; the 8-byte "MZstub.." stub that each
    // test puts at the start of disk 1 makes the first record, the PK\x07\x08 span marker, begin
    // at offset 8.
    void SetUp() override {
        ExtractTest::SetUp();
        set = root + "/set";
        mkdir(set.c_str(), 0755);
        rs.archive.spanned = 1;
        rs.archive.exeVolumes = 1;
        cfg.firstRecordOffset = 8;
    }
    // Writes disk n as folder "diskN" holding SETUP.EXE, plus a label such as "PKBACK# 002" for n
    // = 2 (11 characters, so it fits the 16-byte buffer) unless labelled is false.
    void Disk(int n, const std::string& bytes, bool labelled = true) {
        std::string dir = set + "/disk" + std::to_string(n);
        mkdir(dir.c_str(), 0755);
        char label[16];
        snprintf(label, sizeof label, "PKBACK# %03d", n);
        if (labelled) WriteHostFile(dir + "/.windows-label", label);
        WriteHostFile(dir + "/SETUP.EXE", bytes);
    }
    static void WriteHostFile(const std::string& path, const std::string& bytes) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Watches the run as sfxmake's progress line does: the disk requests go
    // to the drive, and are recorded here.
    class DriveWatcher final : public RunEvents {
    public:
        DriveWatcher(sfxmake::DiskDrive& drive, RunState& rs) : drive_(drive), rs_(rs) {}
        std::vector<std::string> asked;

    private:
        void OnBusy(bool busy) override { plat::SetCursor(busy ? rs_.ui.waitCursor : rs_.ui.arrowCursor); }
        DiskAnswer OnAskForDisk(const DiskRequest& r) override {
            asked.emplace_back(r.question);
            return drive_.Answer(r);
        }
        sfxmake::DiskDrive& drive_;
        RunState& rs_;
    };
    // The path that drive.Insert() returns for disk 1 becomes the run's own file. rs.events is
    // cleared after RunOpen because the watcher is a local that ends here, and its questions are
    // copied out first for the same reason.
    int Run() {
        sfxmake::DiskDrive drive(sfxmake::SetOfFile(set + "/disk1/SETUP.EXE"));
        std::string self = drive.Insert();
        strcpy(rs.archive.selfPath, self.c_str());
        DriveWatcher watcher(drive, rs);
        rs.events = &watcher;
        int result = RunOpen();
        rs.events = nullptr;
        asked = watcher.asked;
        return result;
    }
    std::string set;
    std::vector<std::string> asked;   // the disk prompts of the last run
    // At 5001 bytes, a's local record is longer than the 60 bytes the first test leaves on disk 1,
    // so it has to cross onto disk 2.
    Entry a{.name = "a.txt", .data = std::string(5000, 'a') + "!"};
    Entry b{.name = "b.txt", .data = "bee"};
};

// Disk 1 ends inside a's record, disk 2 holds the rest of it, and disk 3 holds b and a central
// signature, so the run prompts exactly twice, for disks 2 and 3 in A:.
TEST_F(SpannedReadTest, EachPromptInsertsTheWantedDisk) {
    std::string ra = ztest::LocalRecord(a), rb = ztest::LocalRecord(b);
    Disk(1, "MZstub..PK\x07\x08" + ra.substr(0, 60));
    Disk(2, ra.substr(60));
    Disk(3, rb + "PK\x01\x02");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), a.data);
    EXPECT_EQ(ReadFile("C:\\out\\in\\b.txt"), b.data);
    EXPECT_EQ(asked, (std::vector<std::string>{CatalogText(IDS_INSERT_DISK, {"2", "A:"}),
                                               CatalogText(IDS_INSERT_DISK, {"3", "A:"})}));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SpannedReadTest, AMissingOrUnlabelledDiskEndsTheRun) {
    std::string ra = ztest::LocalRecord(a), rb = ztest::LocalRecord(b);
    // In the first pass there is no disk 2 folder; in the second it exists without a label. Disk 1
    // holds all of a in both, so a is written and b is not. overwriteAll is set because the second
    // pass writes a.txt again.
    for (bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        Disk(1, "MZstub..PK\x07\x08" + ra);
        if (folderThere) Disk(2, rb + "PK\x01\x02", /*labelled=*/false);
        // The disk prompt is answered Abort: a refused disk.
        EXPECT_EQ(Run(), kAbortStopped);
        EXPECT_EQ(ReadFile("C:\\out\\in\\a.txt"), a.data);
        EXPECT_FALSE(Exists("C:\\out\\in\\b.txt"));
    }
}

// SetOfFile accepts only a file inside a "disk1" folder, taking that folder's parent as the set
// and keeping the file's name.
TEST(SpannedSetOfFile, OnlyTheExtractorOnDiskOne) {
    sfxmake::SpannedSet s = sfxmake::SetOfFile("/x/set/disk1/SETUP.EXE");
    EXPECT_EQ(s.folder, "/x/set");
    EXPECT_EQ(s.fileName, "SETUP.EXE");
    EXPECT_THROW(sfxmake::SetOfFile("/x/set/disk2/SETUP.EXE"), sfxmake::Failure);
    EXPECT_THROW(sfxmake::SetOfFile("SETUP.EXE"), sfxmake::Failure);
}

}  // namespace
