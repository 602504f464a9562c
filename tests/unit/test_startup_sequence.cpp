// The start-up sequence as a user sees it: which box appears with which
// text, caption and buttons, whether the main dialog is reached, and what is
// released at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_script.h"
#include "base/catalog.h"
#include "extract/extract.h"
#include "startup/winmain.h"
#include "support/catalog_text.h"
#include "support/extract_zip.h"
#include "support/startup_fake_sfx.h"
#include "support/startup_pending.h"
#include "ui/host/ui_host.h"

namespace {

using namespace startup_test;
using plat::host::Host;

constexpr uint32_t kWin32s = 0x80000003;   // high bit, major version 3
constexpr uint32_t kWin95 = 0xC0000004;
constexpr uint32_t kNt351 = 0x04210003;    // NT, major version 3
const std::string kCaptionText = "Korvel Self-Extractor";
const std::string kDamaged = CatalogText(IDS_DAMAGED);
const std::string kNeedsWin32 = CatalogText(IDS_NEEDS_WIN32);
const std::string kIncomplete = CatalogText(IDS_INCOMPLETE);

class Sequence : public ::testing::Test {
protected:
    void SetUp() override {
        plat::host::ResetHost();
        HostDialogAction() = nullptr;
    }

    // Builds and installs the file, then runs the whole sequence with the tail.
    int Run(FakeSfx& fake, std::string tail = "") {
        std::vector<uint8_t> bytes = fake.Build();
        return RunOn(bytes, fake.cfg, std::move(tail));
    }
    int RunOn(const std::vector<uint8_t>& bytes, const SfxConfig& cfg, std::string tail) {
        config = cfg;
        drive.Install(bytes);
        rs = std::make_unique<RunState>();
        rs->settings.cfg = &config;
        tailBuf = std::move(tail);
        RunState& r = *rs;
        // A main dialog stand-in that keeps what start-up handed to it.
        int result = RunWinMain(r, nullptr, tailBuf.data());
        dialogShown = Saw("RunMainDialog");
        return result;
    }
    bool Saw(const std::string& event) const {
        const auto& e = Host().events;
        return std::find(e.begin(), e.end(), event) != e.end();
    }
    size_t IndexOf(const std::string& event) const {
        const auto& e = Host().events;
        return static_cast<size_t>(std::find(e.begin(), e.end(), event) - e.begin());
    }
    void ExpectOnlyBox(const std::string& text, uint32_t type) {
        ASSERT_EQ(Host().boxes.size(), 1u);
        EXPECT_EQ(Host().boxes[0].text, text);
        EXPECT_EQ(Host().boxes[0].caption, kCaptionText);
        EXPECT_EQ(Host().boxes[0].type, type);
        EXPECT_FALSE(dialogShown);
    }
    void TearDown() override {
        HostDialogAction() = nullptr;
        // A start-up that ended early releases nothing itself.
        if (rs) {
            FreeRunState(*rs);
        }
    }

    FakeDrive drive;
    SfxConfig config{};
    std::unique_ptr<RunState> rs;
    std::string tailBuf;
    bool dialogShown = false;
};

TEST_F(Sequence, CleanStartReachesTheDialogAndShutsDown) {
    FakeSfx fake;
    fake.cfg.sfxFlags = SFX_OVERWRITE_DEFAULT | SFX_ASK_PASSWORD;
    fake.withStubCrc = true;
    EXPECT_EQ(Run(fake), 0);
    EXPECT_TRUE(Host().boxes.empty());
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(rs->settings.overwriteAll, 1u);
    EXPECT_EQ(rs->settings.askPasswordFirst, 1u);
    EXPECT_EQ(rs->settings.autoMode, 0u);
    EXPECT_EQ(rs->ui.browseAvailable, 1u);
    EXPECT_EQ(rs->ui.farEastFont, 0u);
    EXPECT_STREQ(rs->archive.selfPath, "C:\\SETUP.EXE");
    EXPECT_EQ(rs->ui.mainTemplate, nullptr);  // freed after the dialog
    // Preparation in order, then the dialog, then Shell32 released last.
    std::vector<std::string> expected = {
        "LoadCursor 32514", "LoadCursor 32512", "SetCurrentFolder C:", "SetErrorMode 0x8001",
        "LoadLibrary Shell32.dll", "GetProcAddress SHBrowseForFolder", "GetProcAddress SHGetMalloc",
        "GetProcAddress SHGetPathFromIDList", "RegisterMeterClass", "RunMainDialog", "FreeLibrary"};
    EXPECT_EQ(Host().events, expected);
    // Everything released, both files closed.
    EXPECT_EQ(rs->archive.file, 0);
    EXPECT_EQ(rs->texts.catalog, nullptr);
    EXPECT_EQ(rs->texts.title, nullptr);
    EXPECT_EQ(rs->texts.msgBuf, nullptr);
    EXPECT_EQ(rs->io.window, nullptr);
    EXPECT_EQ(rs->ui.shell32, nullptr);
}

TEST_F(Sequence, FarEastFontAndFolders) {
    struct Case {
        uint32_t codePage;
        bool font;
    } cases[] = {{932, true}, {949, true}, {950, true}, {874, true}, {936, true}, {948, false}, {951, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        Host().codePage = c.codePage;
        FakeSfx fake;
        Run(fake);
        EXPECT_EQ(rs->ui.farEastFont, c.font ? 1u : 0u);
        EXPECT_EQ(rs->ui.farEastFontHandle != nullptr, c.font);
        EXPECT_EQ(Saw("CreateFarEastFont"), c.font);
        EXPECT_TRUE(dialogShown);
        FreeRunState(*rs);
    }
}

TEST_F(Sequence, FolderOfTheExecutableBecomesCurrent) {
    FakeSfx fake;
    std::vector<uint8_t> bytes = fake.Build();
    mkdir((drive.dir + "/sub").c_str(), 0755);
    drive.Install(bytes, "sub/setup.exe");
    Host().moduleFileName = "C:\\sub\\setup.exe";
    config = fake.cfg;
    rs = std::make_unique<RunState>();
    rs->settings.cfg = &config;
    tailBuf = "";
    RunWinMain(*rs, nullptr, tailBuf.data());
    EXPECT_TRUE(Saw("SetCurrentFolder C:\\sub"));
}

// Under code page 932 表 is 0x95 0x5C and 十 0x8F 0x5C: their second byte is
// that of '\'. The folder made current and the file's own path keep them
// whole, so the file opens itself and the dialog comes up.
TEST_F(Sequence, DoubleByteNamesEndingInTheSeparatorByte) {
    struct Case {
        const char* folder;
        const char* name;
    } cases[] = {{"sub", "\x95\x5C.exe"}, {"\x8F\x5C", "\x95\x5C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::host::ResetHost();
        Host().codePage = 932;
        FakeSfx fake;
        std::vector<uint8_t> bytes = fake.Build();
        mkdir((drive.dir + "/" + c.folder).c_str(), 0755);
        drive.Install(bytes, std::string(c.folder) + "/" + c.name);
        const std::string folder = std::string("C:\\") + c.folder;
        Host().moduleFileName = folder + "\\" + c.name;
        config = fake.cfg;
        rs = std::make_unique<RunState>();
        rs->settings.cfg = &config;
        tailBuf = "";
        RunWinMain(*rs, nullptr, tailBuf.data());
        EXPECT_TRUE(Saw("SetCurrentFolder " + folder));
        EXPECT_EQ(std::string(rs->archive.selfPath), Host().moduleFileName);
        EXPECT_TRUE(Host().boxes.empty()) << Host().boxes[0].text;
        EXPECT_TRUE(Saw("RunMainDialog"));
        FreeRunState(*rs);
    }
}

TEST_F(Sequence, MissingShell32IsNotReported) {
    Host().libraries.clear();
    FakeSfx fake;
    Run(fake);
    EXPECT_TRUE(Host().boxes.empty());
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(rs->ui.pSHBrowseForFolder, nullptr);
    EXPECT_FALSE(Saw("FreeLibrary"));
}

TEST_F(Sequence, HostVersions) {
    struct Case {
        uint32_t version;
        bool refused;
        uint32_t browse;
    } cases[] = {{kWin32s, true, 0}, {kNt351, false, 0}, {kWin95, false, 1}, {0x0A280105, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        Host().hostVersion = c.version;
        FakeSfx fake;
        EXPECT_EQ(Run(fake), c.refused ? 2 : 0);
        if (c.refused) {
            ExpectOnlyBox(kNeedsWin32, plat::kMbOk);
        } else {
            EXPECT_TRUE(Host().boxes.empty());
            EXPECT_TRUE(dialogShown);
            EXPECT_EQ(rs->ui.browseAvailable, c.browse);
        }
        FreeRunState(*rs);
    }
}

TEST_F(Sequence, InfoOptionComesAfterInitialisationAndBeforeTheOtherChecks) {
    // Shown on a Win32s host and on an incomplete file: both tests come later.
    FakeSfx fake;
    fake.cfg.completeMarker = 0;
    Host().hostVersion = kWin32s;
    EXPECT_EQ(Run(fake, " -info"), 0);
    ExpectOnlyBox("Packed by the test", plat::kMbOk);
}

TEST_F(Sequence, InfoOptionOnADamagedFileShowsTheDamage) {
    FakeSfx fake;
    std::vector<uint8_t> bytes = fake.Build();
    bytes.resize(bytes.size() - 22);
    EXPECT_EQ(RunOn(bytes, fake.cfg, "-info"), 2);
    ExpectOnlyBox(kDamaged, plat::kMbIconError);
}

TEST_F(Sequence, EntryPointMismatchIsDamage) {
    FakeSfx fake;
    fake.fileEntryPoint = kEntryPoint + 0x10;  // self CRC off: only the entry point tells
    EXPECT_EQ(Run(fake, "-info"), 2);
    ExpectOnlyBox(kDamaged, plat::kMbIconError);
    EXPECT_FALSE(Saw("RegisterMeterClass"));
}

TEST_F(Sequence, IncompleteFileIsRefused) {
    FakeSfx fake;
    fake.cfg.completeMarker = 0;
    EXPECT_EQ(Run(fake), 2);
    ExpectOnlyBox(kIncomplete, plat::kMbIconError);
}

TEST_F(Sequence, StartupMessage) {
    const uint32_t Q = SFX_STARTUP_QUERY, OC = SFX_STARTUP_OKCANCEL, T = SFX_CUSTOM_TITLE;
    struct Case {
        const char* name;
        uint32_t flags;
        std::string title;
        int answer;
        uint32_t type;
        std::string caption;
        bool dialog;   // reached; otherwise the user stopped: exit code 1
    } cases[] = {
        {"notice", 0, "", plat::kIdOk, 0x2000 | plat::kMbOk, kCaptionText, true},
        {"OK/Cancel alone has no effect", OC, "", plat::kIdOk, 0x2000 | plat::kMbOk, kCaptionText, true},
        {"Yes", Q, "", plat::kIdYes, 0x2000 | plat::kMbYesNo, kCaptionText, true},
        {"No ends", Q, "", plat::kIdNo, 0x2000 | plat::kMbYesNo, kCaptionText, false},
        {"OK", Q | OC, "", plat::kIdOk, 0x2000 | plat::kMbOkCancel, kCaptionText, true},
        {"Cancel ends", Q | OC, "", plat::kIdCancel, 0x2000 | plat::kMbOkCancel, kCaptionText, false},
        {"custom title", Q | T, "Setup of X", plat::kIdYes, 0x2000 | plat::kMbYesNo, "Setup of X", true},
        {"custom title empty", T, "", plat::kIdOk, 0x2000 | plat::kMbOk, kCaptionText, true},
        {"title without the flag", 0, "Setup of X", plat::kIdOk, 0x2000 | plat::kMbOk, kCaptionText, true},
        {"shown in auto mode", SFX_AUTO_UNZIP, "", plat::kIdOk, 0x2000 | plat::kMbOk, kCaptionText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        int answer = c.answer;
        Host().answer = [answer](const std::string&, const std::string&, uint32_t) { return answer; };
        FakeSfx fake;
        fake.cfg.sfxFlags = c.flags;
        fake.strings = std::string("\0\0Read me first\0", 16) + c.title + std::string("\0info\0", 6);
        EXPECT_EQ(Run(fake, "-AUTO"), c.dialog ? 0 : 1);
        ASSERT_EQ(Host().boxes.size(), 1u);
        EXPECT_EQ(Host().boxes[0].text, "Read me first");
        EXPECT_EQ(Host().boxes[0].caption, c.caption);
        EXPECT_EQ(Host().boxes[0].type, c.type);
        EXPECT_EQ(dialogShown, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(rs->settings.autoMode, 1u);  // the option is parsed afterwards
        }
        FreeRunState(*rs);
    }
}

TEST_F(Sequence, AutoFlagAndOptions) {
    FakeSfx fake;
    fake.cfg.sfxFlags = SFX_AUTO_UNZIP;
    Run(fake, " -noauto");
    EXPECT_EQ(rs->settings.autoMode, 0u);
    EXPECT_TRUE(dialogShown);
    FreeRunState(*rs);
    plat::host::ResetHost();
    Host().drives['C'] = drive.dir;
    FakeSfx plain;
    plain.strings = std::string("C:\\default\0\0\0\0\0", 15);
    Run(plain, " /auto \"D:\\out dir\" x");
    EXPECT_EQ(rs->settings.autoMode, 1u);
    EXPECT_STREQ(rs->settings.targetFolder, "D:\\out dir");
}

TEST_F(Sequence, FatalErrorsEndWithOneBoxAndNoDialog) {
    const std::string corrupt =
        "Korvel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
    // Allocation 1 is the title block of start-up; a later one, the catalogue.
    for (long failAt : {1L, 3L}) {
        SCOPED_TRACE(failAt);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        Host().failAllocAt = failAt;
        FakeSfx fake;
        EXPECT_EQ(Run(fake), 2);
        ExpectOnlyBox(corrupt, plat::kMbIconError);
        EXPECT_FALSE(Saw("FreeLibrary"));  // nothing released on the way out
        FreeRunState(*rs);
    }
    // A self CRC that does not match.
    plat::host::ResetHost();
    Host().drives['C'] = drive.dir;
    FakeSfx fake;
    fake.withStubCrc = true;
    std::vector<uint8_t> bytes = fake.Build();
    bytes[0x150] ^= 1;
    EXPECT_EQ(RunOn(bytes, fake.cfg, ""), 2);
    ExpectOnlyBox(corrupt, plat::kMbIconError);
}

TEST(ExpandLongNameTest, ReplacesOnlyTheLastComponent) {
    plat::host::ResetHost();
    FakeDrive drive;
    mkdir((drive.dir + "/Program Files").c_str(), 0755);
    drive.Install({'x'}, "Program Files/LongSetupName.exe");
    char path[kPathSize] = "C:/Program Files/LongSetupName.exe";
    ExpandLongName(path);
    EXPECT_STREQ(path, "C:/Program Files/LongSetupName.exe");
    char missing[kPathSize] = "C:\\nowhere\\SETUP~1.EXE";
    ExpandLongName(missing);
    EXPECT_STREQ(missing, "C:\\nowhere\\SETUP~1.EXE");
}

// The exit code a script sees, by how start-up or the dialog's run ended:
// 0 done (or nothing to run), 1 the user stopped, 2 an error was shown.
TEST_F(Sequence, ExitCodeTellsHowTheStartEnded) {
    const std::string wrongCrc = ztest::Zip({{.name = "a.txt", .data = "text", .crc = 0x12345678}});
    const std::string good = ztest::Zip({{.name = "a.txt", .data = std::string(100000, 'x')}});
    enum Dialog { kNoRun, kRun, kRunAborted };
    struct Case {
        const char* name;
        std::string archive;
        std::string tail;
        uint32_t version;
        int answer;          // to every box; 0: the default button
        Dialog dialog;
        bool existing;       // C:\out\a.txt is there before the run
        int exitCode;
    } cases[] = {
        {"dialog closed without a run", "", "", 0x0A280105, 0, kNoRun, false, 0},
        {"-info", "", "-info", 0x0A280105, 0, kNoRun, false, 0},
        {"Windows version refused", "", "", kWin32s, 0, kNoRun, false, 2},
        {"run completed", good, "", 0x0A280105, 0, kRun, false, 0},
        {"run completed, existing file kept (No)", good, "", 0x0A280105, plat::kIdNo, kRun, true, 0},
        {"run aborted by the user", good, "", 0x0A280105, 0, kRunAborted, false, 1},
        {"Cancel at the overwrite question", good, "", 0x0A280105, plat::kIdCancel, kRun, true, 1},
        {"damaged entry", wrongCrc, "", 0x0A280105, 0, kRun, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        Host().hostVersion = c.version;
        if (c.answer) {
            int answer = c.answer;
            Host().answer = [answer](const std::string&, const std::string&, uint32_t) { return answer; };
        }
        std::filesystem::remove_all(drive.dir + "/out");
        mkdir((drive.dir + "/out").c_str(), 0755);
        if (c.existing) std::ofstream(drive.dir + "/out/a.txt") << "old";
        HostDialogAction() = nullptr;
        if (c.dialog != kNoRun) {
            bool abort = c.dialog == kRunAborted;
            // The Unzip command: a run into C:\out, the user clicking during it or not.
            HostDialogAction() = [abort](RunState& r) {
                strcpy(r.settings.targetFolder, "C:\\out");
                HostWatcher watcher(r);
                watcher.abort = [abort] { return abort; };
                r.events = &watcher;
                RunExtraction(r);
                r.events = nullptr;
            };
        }
        FakeSfx fake;
        fake.archive = c.archive;
        EXPECT_EQ(Run(fake, c.tail), c.exitCode);
        FreeRunState(*rs);
    }
}

// The archive beside the extractor: SETUP.EXE holds the extractor and its
// strings, SETUP.ZIP in the same folder the archive. Start-up probes the
// end record in the .ZIP and the run unpacks from it; without the .ZIP, or
// with one cut short, the start ends with one box.
TEST_F(Sequence, TheArchiveBesideTheExtractor) {
    const std::string zip = ztest::Zip({{.name = "a.txt", .data = "beside"}});
    const std::string missing = CatalogText(IDS_ARCHIVE_MISSING, {"C:\\SETUP.ZIP"});
    // An entry that claims more data than the .ZIP holds: the read error of
    // the run names the .ZIP, the file it reads.
    const std::string shortEntry =
        ztest::LocalRecord({.name = "a.txt", .data = "beside", .compressedSize = 100000, .uncompressedSize = 100000}) +
        ztest::EndRecord(0, 0, 0);
    const std::string readError = CatalogText(IDS_READ_ERROR, {"C:\\SETUP.ZIP"}) + " <2>";
    struct Case {
        const char* name;
        std::string zipFile;   // empty: no SETUP.ZIP
        std::string box;       // empty: no box, the run completes
        int exitCode;
        bool run = false;      // the box comes in the run, from the dialog
    } cases[] = {
        {"pair complete", zip, "", 0},
        {"SETUP.ZIP missing", "", missing, 2},
        {"SETUP.ZIP cut short", zip.substr(0, zip.size() - 30), kDamaged, 2},
        {"entry longer than SETUP.ZIP", shortEntry, readError, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        std::filesystem::remove_all(drive.dir + "/out");
        std::filesystem::remove(drive.dir + "/SETUP.ZIP");
        mkdir((drive.dir + "/out").c_str(), 0755);
        HostDialogAction() = [](RunState& r) {
            strcpy(r.settings.targetFolder, "C:\\out");
            RunExtraction(r);
        };
        FakeSfx fake;
        fake.noStrings = false;
        std::vector<uint8_t> exe = fake.Build();
        // The extractor's file ends with its strings; the configuration,
        // changed, gets its self check computed again.
        exe.resize(fake.cfg.firstRecordOffset);
        fake.cfg.sfxFlags |= SFX_ARCHIVE_BESIDE;
        // Where the build put the end record: in the archive as written (a
        // .ZIP cut short has lost it).
        size_t end = c.zipFile.rfind("PK\x05\x06");
        fake.cfg.endRecordOffset = static_cast<uint32_t>(end != std::string::npos ? end : zip.rfind("PK\x05\x06"));
        fake.cfg.stubCrc = 0;
        memcpy(&exe[kConfigAt], &fake.cfg, sizeof fake.cfg);
        fake.cfg.stubCrc = RegionCrc(exe, 0, fake.cfg.firstRecordOffset);
        memcpy(&exe[kConfigAt], &fake.cfg, sizeof fake.cfg);
        if (!c.zipFile.empty()) std::ofstream(drive.dir + "/SETUP.ZIP", std::ios::binary) << c.zipFile;
        EXPECT_EQ(RunOn(exe, fake.cfg, ""), c.exitCode);
        if (c.box.empty()) {
            EXPECT_TRUE(Host().boxes.empty());
            std::ifstream f(drive.dir + "/out/a.txt", std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            EXPECT_EQ(got, "beside");
        } else if (c.run) {
            ASSERT_EQ(Host().boxes.size(), 1u);
            EXPECT_EQ(Host().boxes[0].text, c.box);
            EXPECT_TRUE(dialogShown);
        } else {
            ExpectOnlyBox(c.box, plat::kMbIconError);
        }
        FreeRunState(*rs);
    }
}

// A start from a folder deeper than the 260 characters of an ANSI path: the
// own file opens by the module's full name; the texts name it by its drive
// and last component. Windows 95/98 has the ANSI name alone.
TEST_F(Sequence, StartFromAPathLongerThanTheAnsiPath) {
    std::string folder = "C:";
    std::string hostFolder = drive.dir;
    for (int i = 0; i < 6; ++i) {
        std::string part = "folder" + std::to_string(i) + std::string(50, 'd');
        folder += "\\" + part;
        hostFolder += "/" + part;
        mkdir(hostFolder.c_str(), 0755);
    }
    ASSERT_GT(folder.size(), 300u);
    for (uint32_t version : {0x0A280105u, kWin95}) {
        SCOPED_TRACE(version);
        plat::host::ResetHost();
        Host().drives['C'] = drive.dir;
        Host().hostVersion = version;
        FakeSfx fake;
        fake.withStubCrc = true;
        std::vector<uint8_t> bytes = fake.Build();
        drive.Install(bytes, hostFolder.substr(drive.dir.size() + 1) + "/Setup Tool.exe");
        Host().moduleFileName = folder + "\\Setup Tool.exe";
        config = fake.cfg;
        rs = std::make_unique<RunState>();
        rs->settings.cfg = &config;
        tailBuf = "";
        int code = RunWinMain(*rs, nullptr, tailBuf.data());
        EXPECT_STREQ(rs->archive.selfPath, "C:\\...\\Setup Tool.exe");
        if (version == kWin95) {
            EXPECT_EQ(code, 2);
            ASSERT_EQ(Host().boxes.size(), 1u);
            EXPECT_EQ(Host().boxes[0].text,
                      "Korvel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(Host().boxes.empty()) << Host().boxes[0].text;
            EXPECT_TRUE(Saw("RunMainDialog"));
        }
        FreeRunState(*rs);
    }
}

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

TEST(FitSelfPathTest, LongPathsKeepTheDriveAndTheLastComponent) {
    plat::host::ResetHost();
    const std::string deep = std::string(300, 'd');
    struct Case {
        std::string full;
        uint32_t codePage;
        std::string expected;
    } cases[] = {
        {"C:\\nowhere\\SETUP.EXE", 1252, "C:\\nowhere\\SETUP.EXE"},  // fits: whole
        {"C:\\" + std::string(257, 'a'), 1252, "C:\\" + std::string(257, 'a')},  // 260: still fits
        {"C:\\" + deep + "\\setup.exe", 1252, "C:\\...\\setup.exe"},
        {"\\\\server\\share\\" + deep + "\\setup.exe", 1252, "...\\setup.exe"},
        // A last component longer than the field: cut at its end.
        {"D:\\" + deep + "\\" + std::string(255, 'n'), 1252, "D:\\...\\" + std::string(253, 'n')},
        // ... and never inside a double-byte character (0x95 0x5C, whose
        // second byte is no separator).
        {"D:\\" + deep + "\\" + Repeat("\x95\x5C", 127), 932, "D:\\...\\" + Repeat("\x95\x5C", 126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Host().codePage = c.codePage;
        char self[kPathSize];
        memset(self, 'x', sizeof self);
        FitSelfPath(c.full.c_str(), self);
        EXPECT_EQ(std::string(self), c.expected);
    }
}

}  // namespace
