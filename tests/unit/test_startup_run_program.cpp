// The program a finished file runs after unpacking: how its command line is
// split and checked, and what start-up does around it: the folder made
// under TEMP, the unattended run, the program started (and waited for), the
// exit code, and the folder removed afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/run_command.h"
#include "extract/extract.h"
#include "platform/host/host_script.h"
#include "startup/winmain.h"
#include "support/catalog_text.h"
#include "support/extract_zip.h"
#include "support/startup_fake_sfx.h"
#include "ui/host/ui_host.h"

namespace {

using namespace startup_test;
using plat::host::Host;
namespace fs = std::filesystem;

TEST(RunCommand, SplitsTheProgramFromTheRestOfTheLine) {
    struct Case {
        const char* command;
        const char* program;
        const char* args;
        bool batch;
    } cases[] = {
        {"setup.exe", "setup.exe", "", false},
        {"  setup.exe /quiet  /log:x.txt", "setup.exe", "/quiet  /log:x.txt", false},
        {"bin/Install.EXE a", "bin\\Install.EXE", "a", false},
        {"\"my setup\\go.bat\" \"C:\\a b\" 1", "my setup\\go.bat", "\"C:\\a b\" 1", true},
        {"SETUP.CMD", "SETUP.CMD", "", true},
        {"d\xC3\xA9mo.exe x", "d\xC3\xA9mo.exe", "x", false},
        {"pkg/Product.MSI /qn", "pkg\\Product.MSI", "/qn", false},
        {"100%.exe", "100%.exe", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunProgram p;
        ASSERT_EQ(SplitRunCommand(c.command, p), nullptr);
        EXPECT_STREQ(p.program, c.program);
        EXPECT_STREQ(p.args, c.args);
        EXPECT_EQ(p.batch, c.batch);
        EXPECT_EQ(p.msi, strstr(c.program, ".MSI") != nullptr);
    }
}

TEST(RunCommand, RefusesAProgramOutsideTheTargetOrOfAnotherKind) {
    const char* relative = "the program must be named relative to the target folder";
    const char* kind = "the program must be an .exe, .msi, .bat or .cmd file";
    struct Case {
        const char* command;
        const char* reason;
    } cases[] = {
        {"", "no program given"},
        {"   ", "no program given"},
        {"\"\" x", "no program given"},
        {"\"setup.exe x", "the program's name has no closing quote"},
        {"C:\\setup.exe", relative},
        {"\\setup.exe", relative},
        {"/setup.exe", relative},
        {"..\\setup.exe", relative},
        {"a/../../setup.exe", relative},
        {"a\\.\\setup.exe", relative},
        {"a\\\\setup.exe", relative},
        {"...\\setup.exe", relative},
        {"\\\\server\\share\\setup.exe", relative},
        {"setup.exe:stream.exe", relative},
        {"readme.txt", kind},
        {"setup.exe.lnk", kind},
        {".exe", kind},
        {"setup", kind},
        {"setup.msp", kind},
        {"50%.bat", "a batch program's name cannot hold %"},
        {"\"a b\\%x%.cmd\" y", "a batch program's name cannot hold %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunProgram p;
        const char* reason = SplitRunCommand(c.command, p);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
    }
}

class RunAfterUnpacking : public ::testing::Test {
protected:
    void SetUp() override {
        plat::host::ResetHost();
        seenFolder.clear();
        mkdir((drive.dir + "/tmp").c_str(), 0755);
        HostDialogAction() = [this](RunState& r) {
            // The Unzip command as the dialog gives it: into the folder shown.
            seenFolder = r.settings.targetFolder;
            seenAuto = r.settings.autoMode;
            if (skipRun) return;
            HostWatcher watcher(r);
            r.events = &watcher;
            RunExtraction(r);
            r.events = nullptr;
        };
    }
    void TearDown() override {
        HostDialogAction() = nullptr;
        if (rs) FreeRunState(*rs);
        rs.reset();
    }

    int Run(uint32_t flags, const std::string& command, const std::string& archive, std::string tail = "") {
        FakeSfx fake;
        fake.cfg.sfxFlags = flags;
        fake.strings = std::string("\0\0\0\0info\0", 9) + command + std::string(1, '\0');
        fake.archive = archive;
        std::vector<uint8_t> bytes = fake.Build();
        config = fake.cfg;
        drive.Install(bytes);
        Host().drives['C'] = drive.dir;
        Host().env["TMP"] = "C:\\tmp";
        rs = std::make_unique<RunState>();
        rs->settings.cfg = &config;
        tailBuf = std::move(tail);
        return RunWinMain(*rs, nullptr, tailBuf.data());
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& b : Host().boxes) texts.push_back(b.text);
        return texts;
    }

    FakeDrive drive;
    SfxConfig config{};
    std::unique_ptr<RunState> rs;
    std::string tailBuf;
    std::string seenFolder;
    uint32_t seenAuto = 0;
    bool skipRun = false;
    const std::string archive = ztest::Zip({{.name = "setup.bat", .data = "@exit /b 7\r\n"},
                                            {.name = "data/a.txt", .data = "payload"}});
    // The first name the host's counting random source gives.
    const std::string firstName = "KSX0001020304050607";
    // The name of try t where there is no random source: the tick count
    // plus the try, then the process id, each little-endian, in hex.
    static std::string FallbackName(uint32_t t) {
        uint32_t tick = Host().tickCount + t, pid = Host().processId;
        char name[24];
        snprintf(name, sizeof name, "KSX%02x%02x%02x%02x%02x%02x%02x%02x", tick & 255, tick >> 8 & 255,
                 tick >> 16 & 255, tick >> 24, pid & 255, pid >> 8 & 255, pid >> 16 & 255, pid >> 24);
        return name;
    }
};

// The records of the host for a start in a folder under TMP.
constexpr const char* kCmd = "C:\\WINDOWS\\system32\\cmd.exe";
constexpr const char* kMsiexec = "C:\\WINDOWS\\system32\\msiexec.exe";
constexpr uint32_t kWin95 = 0xC0000004;

// An installer's run: a new folder under TMP, unpacked unattended, the
// batch program run by cmd.exe of the system folder as ".\setup.bat" in
// that folder, with the stored arguments and then the extractor's own
// command line behind them; in a job of its own, waited for until the job
// is empty, its exit code the process's, the extractor's current folder
// moved off the folder it was started from, and the folder gone with
// everything in it.
TEST_F(RunAfterUnpacking, InTempRunsUnattendedWaitsAndCleansUp) {
    Host().programExit = 7;
    std::string hostFolder = drive.dir + "/tmp/" + firstName;
    const std::string folder = "C:\\tmp\\" + firstName;
    bool existedDuringRun = false;
    auto action = HostDialogAction();
    // What the program might leave: a link to a folder outside, which the
    // removal must take as a link and never go through.
    fs::create_directory(drive.dir + "/keep");
    std::ofstream(drive.dir + "/keep/mine.txt") << "mine";
    HostDialogAction() = [&](RunState& r) {
        action(r);
        existedDuringRun = fs::exists(hostFolder + "/data/a.txt");
        fs::create_directory_symlink(drive.dir + "/keep", hostFolder + "/data/link");
    };
    int code = Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat /q \"x y\"", archive, "  -NOAUTO C:\\elsewhere");
    EXPECT_EQ(code, 7);
    EXPECT_EQ(seenFolder, folder);
    EXPECT_EQ(seenAuto, 1u);
    EXPECT_TRUE(existedDuringRun);
    EXPECT_EQ(Host().programs,
              (std::vector<std::string>{
                  "create " + std::string(kCmd) + "|\"" + kCmd +
                      "\" /d /v:off /s /c \"\".\\setup.bat\" /q \"x y\" -NOAUTO C:\\elsewhere\"|" + folder,
                  "job", "join", "resume", "wait job"}));
    std::vector<std::string> folders;
    for (const std::string& e : Host().events)
        if (e.rfind("SetCurrentFolder ", 0) == 0) folders.push_back(e);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.back(), "SetCurrentFolder C:\\WINDOWS\\system32");
    EXPECT_EQ(Host().openHandles, 0);
    EXPECT_FALSE(fs::exists(hostFolder));
    EXPECT_TRUE(fs::exists(drive.dir + "/keep/mine.txt"));
    EXPECT_TRUE(Boxes().empty());
}

// An .exe is started by its full path in the folder, an .msi by msiexec.exe
// of the system folder; what the command line hands on comes behind the
// stored arguments as it was typed.
TEST_F(RunAfterUnpacking, InTempHandsTheCommandLineOnBehindTheStoredArguments) {
    const std::string folder = "C:\\tmp\\" + firstName;
    struct Case {
        const char* command;
        const char* tail;
        std::string created;
    } cases[] = {
        {"bin/Setup.exe /x", "/S /D=C:\\Program Files\\A&B",
         "create " + folder + "\\bin\\Setup.exe|\"" + folder + "\\bin\\Setup.exe\" /x /S /D=C:\\Program Files\\A&B|" +
             folder},
        {"setup.exe", "", "create " + folder + "\\setup.exe|\"" + folder + "\\setup.exe\"|" + folder},
        {"\"my product.msi\" /qn", "/l*v \"C:\\my log.txt\"",
         "create " + std::string(kMsiexec) + "|\"" + kMsiexec + "\" /i \"" + folder +
             "\\my product.msi\" /qn /l*v \"C:\\my log.txt\"|" + folder},
        {"Product.MSI", "-AUTO", "create " + std::string(kMsiexec) + "|\"" + kMsiexec + "\" /i \"" + folder +
                                       "\\Product.MSI\" -AUTO|" + folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TearDown();
        SetUp();
        Host().programExit = 3010;
        EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, c.command, archive, c.tail), 3010);
        EXPECT_EQ(Host().programs,
                  (std::vector<std::string>{c.created, "job", "join", "resume", "wait job"}));
        EXPECT_TRUE(Boxes().empty());
    }
}

// "-info" is the extractor's own only as the first word of its command
// line; anywhere else it is the program's.
TEST_F(RunAfterUnpacking, InTempOnlyAFirstWordInfoIsTheExtractors) {
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.exe", archive, " -info"), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"info"});
    EXPECT_TRUE(Host().programs.empty());
    EXPECT_TRUE(seenFolder.empty());

    TearDown();
    SetUp();
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.exe", archive, "/log C:\\x-info.txt -info"), 0);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_FALSE(Host().programs.empty());
    EXPECT_NE(Host().programs[0].find("\" /log C:\\x-info.txt -info|"), std::string::npos) << Host().programs[0];
}

// What a batch program is handed from outside cannot start another
// command: an operator outside quotes gets a caret, inside quotes it is a
// character already; the publisher's stored arguments go as written and
// only decide where quoting stands. A % or a line break cannot be made
// safe: the start is refused with a box, and nothing runs.
TEST_F(RunAfterUnpacking, InTempABatchProgramGetsNoOtherCommandFromTheCommandLine) {
    const std::string refused = CatalogText(IDS_RUN_ARGS_REFUSED);
    struct Case {
        const char* command;
        const char* tail;
        const char* passed;   // the line behind ".\setup.bat", before the closing quote; null: refused
    } cases[] = {
        {"setup.bat", "/S /D=C:\\A&B", " /S /D=C:\\A^&B"},
        {"setup.bat", "x|y <in >out a^b (c)", " x^|y ^<in ^>out a^^b ^(c^)"},
        {"setup.bat", "\"C:\\A&B (x86)\" & calc", " \"C:\\A&B (x86)\" ^& calc"},
        {"setup.bat \"open", "& calc", " \"open & calc"},
        {"setup.bat ^\"x", "& calc", " ^\"x ^& calc"},
        {"setup.bat \"a\" %TEMP%", "&b", " \"a\" %TEMP% ^&b"},
        {"setup.bat", "100%", nullptr},
        {"setup.bat", "\"%PATH%\"", nullptr},
        {"setup.bat", "a\nb", nullptr},
        {"setup.bat", "a\rcalc", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " + " + c.tail);
        TearDown();
        SetUp();
        int code = Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, c.command, archive, c.tail);
        if (!c.passed) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(Boxes(), std::vector<std::string>{refused});
            EXPECT_TRUE(Host().programs.empty());
            EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + firstName));
            continue;
        }
        EXPECT_EQ(code, 0);
        ASSERT_FALSE(Host().programs.empty());
        std::string line = Host().programs[0];
        std::string head = "/c \"\".\\setup.bat\"";
        size_t at = line.find(head);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(line.substr(at + head.size()), std::string(c.passed) + "\"|C:\\tmp\\" + firstName);
    }
}

// COMMAND.COM of Windows 95/98 knows no caret: an operator handed on is
// refused there, quoted or not; plain words pass.
TEST_F(RunAfterUnpacking, OnWindows95ABatchProgramRunsInCommandComWithoutOperators) {
    Host().hostVersion = kWin95;
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat /q", archive, "/S \"x y\""), 0);
    EXPECT_EQ(Host().programs[0], "create C:\\WINDOWS\\COMMAND.COM|\"C:\\WINDOWS\\COMMAND.COM\" /c \".\\setup.bat\" "
                                  "/q /S \"x y\"|C:\\tmp\\" + firstName);
    TearDown();
    SetUp();
    Host().hostVersion = kWin95;
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive, "\"a|b\""), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{CatalogText(IDS_RUN_ARGS_REFUSED)});
    EXPECT_TRUE(Host().programs.empty());
}

// A program that asks for administrator rights is refused by the process
// start (740, as CreateProcess answers): the shell's default verb starts
// it, with the dialog as the owner of the consent prompt, and the wait is
// for its own process (the shell's is outside any job). Declining the
// consent (1223) is the user's stop: exit code 1, no box. Any other failure
// of the shell is the start's failure.
TEST_F(RunAfterUnpacking, ElevationGoesThroughTheShell) {
    const std::string folder = "C:\\tmp\\" + firstName;
    const std::string exe = folder + "\\setup.exe";
    struct Case {
        uint32_t shellError;
        int exitCode;
        std::vector<std::string> boxes;
        std::vector<std::string> after;
    } cases[] = {
        {0, 5, {}, {"wait process"}},
        {1223, 1, {}, {}},
        {5, 2, {CatalogText(IDS_RUN_FAILED)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shellError);
        TearDown();
        SetUp();
        Host().createErrors = {740};
        Host().shellError = c.shellError;
        Host().programExit = 5;
        EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.exe /quiet", archive, "/norestart"), c.exitCode);
        std::vector<std::string> expected = {"create " + exe + "|\"" + exe + "\" /quiet /norestart|" + folder,
                                             "shell " + exe + "| /quiet /norestart|" + folder + "|owner"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(Host().programs, expected);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Host().openHandles, 0);
        EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + firstName));
    }
}

// Where no job can be had (none on the system, or the extractor already in
// one, which Windows 7 and earlier do not nest), the program is still
// started and the wait is for its own process.
TEST_F(RunAfterUnpacking, WithoutAJobTheWaitIsForTheProgram) {
    struct Case {
        bool jobs;
        std::vector<std::string> steps;
    } cases[] = {
        {false, {"resume", "wait process"}},
        {true, {"job", "join refused", "resume", "wait process"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Host().jobs = c.jobs;
        Host().joinRefused = true;
        Host().programExit = 9;
        EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.exe", archive), 9);
        std::vector<std::string> steps(Host().programs.begin() + 1, Host().programs.end());
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(Host().openHandles, 0);
    }
}

// A folder of the drawn name that exists already (placed there before) is
// never taken: the next name is drawn, and the planted folder stays.
TEST_F(RunAfterUnpacking, InTempNeverTakesAFolderThatExists) {
    mkdir((drive.dir + "/tmp/" + firstName).c_str(), 0755);
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 0);
    EXPECT_EQ(seenFolder, "C:\\tmp\\KSX08090a0b0c0d0e0f");
    EXPECT_TRUE(fs::exists(drive.dir + "/tmp/" + firstName));
    EXPECT_FALSE(fs::exists(drive.dir + "/tmp/KSX08090a0b0c0d0e0f"));
}

// Where the system has no random source (Windows before XP without
// CryptoAPI) the name comes from the tick count, the process id and the
// try; a name that exists is still never taken, and the next try's is.
TEST_F(RunAfterUnpacking, InTempWithoutARandomSourceTakesTheNextNewName) {
    Host().randomWorks = false;
    Host().programExit = 3;
    mkdir((drive.dir + "/tmp/" + FallbackName(0)).c_str(), 0755);
    std::ofstream(drive.dir + "/tmp/" + FallbackName(0) + "/planted.dll") << "x";
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 3);
    EXPECT_EQ(seenFolder, "C:\\tmp\\" + FallbackName(1));
    EXPECT_TRUE(fs::exists(drive.dir + "/tmp/" + FallbackName(0) + "/planted.dll"));
    EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + FallbackName(1)));
}

// A process of SYSTEM makes its folder in the system's own temporary folder
// (GetTempPath2), not in the TEMP every user may write to; the folder is
// made for the user alone (the host's stand-in for the protected access
// list).
TEST_F(RunAfterUnpacking, InTempTakesTheSystemTemporaryFolderAndMakesItPrivate) {
    mkdir((drive.dir + "/SystemTemp").c_str(), 0700);
    Host().systemTemp = "C:\\SystemTemp";
    int mode = 0;
    auto action = HostDialogAction();
    HostDialogAction() = [&](RunState& r) {
        action(r);
        struct stat st;
        if (stat((drive.dir + "/SystemTemp/" + firstName).c_str(), &st) == 0) mode = st.st_mode & 0777;
    };
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 0);
    EXPECT_EQ(seenFolder, "C:\\SystemTemp\\" + firstName);
    EXPECT_EQ(mode, 0700);
    EXPECT_FALSE(fs::exists(drive.dir + "/SystemTemp/" + firstName));
}

// A file still held open after the program ended (a virus scanner, the
// indexer): the removal is tried again, 250 ms apart, and succeeds once the
// file is let go; one held for good is left to the next start after 20
// tries, never silently kept.
TEST_F(RunAfterUnpacking, InTempALockedFileIsRetriedThenLeftToTheNextStart) {
    const std::string folder = "C:\\tmp\\" + firstName;
    struct Case {
        int lockedFor;
        size_t tries;
        bool later;
        bool gone;
    } cases[] = {
        {3, 4, false, true},
        {1000, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockedFor);
        TearDown();
        SetUp();
        Host().programExit = 5;
        Host().locked["a.txt"] = c.lockedFor;
        EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 5);
        EXPECT_EQ(Host().removedTrees, std::vector<std::string>(c.tries, folder));
        EXPECT_EQ(Host().sleeps, std::vector<uint32_t>(c.tries - 1, 250));
        EXPECT_EQ(Host().removedLater, c.later ? std::vector<std::string>{folder} : std::vector<std::string>{});
        EXPECT_EQ(fs::exists(drive.dir + "/tmp/" + firstName), !c.gone);
        // What could go went: only the held file and its folders are left.
        EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + firstName + "/setup.bat"));
        EXPECT_TRUE(Boxes().empty());
    }
}

// The removal opens every entry without following a link and enters only a
// folder so opened: a folder of the tree, or the tree's own folder, swapped
// for a link (a symbolic link here, a junction on Windows) after it was
// listed and before it is opened goes as a link, and what the link points
// to stays whole.
TEST_F(RunAfterUnpacking, InTempALinkSwappedInBeforeTheRemovalIsNotFollowed) {
    for (const char* swapped : {"/data", ""}) {
        SCOPED_TRACE(swapped);
        TearDown();
        SetUp();
        fs::create_directories(drive.dir + "/keep/sub");
        std::ofstream(drive.dir + "/keep/mine.txt") << "mine";
        std::ofstream(drive.dir + "/keep/sub/deep.txt") << "deep";
        std::string target = drive.dir + "/tmp/" + firstName + swapped;
        bool swappedIt = false;
        Host().beforeOpen = [&](const std::string& hostPath) {
            if (hostPath != target || swappedIt) return;
            swappedIt = true;
            fs::rename(target, drive.dir + "/moved");
            fs::create_directory_symlink(drive.dir + "/keep", target);
        };
        EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 0);
        EXPECT_TRUE(swappedIt);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));   // the link itself went
        EXPECT_TRUE(fs::exists(drive.dir + "/keep/mine.txt"));
        EXPECT_TRUE(fs::exists(drive.dir + "/keep/sub/deep.txt"));
        fs::remove_all(drive.dir + "/moved");
        fs::remove_all(drive.dir + "/keep");
    }
}

// A run that does not complete starts nothing; the folder still goes.
TEST_F(RunAfterUnpacking, InTempAfterAFailedRunStartsNothingAndCleansUp) {
    std::string damaged = ztest::Zip({{.name = "setup.bat", .data = "x", .crc = 1}});
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", damaged), 2);
    EXPECT_TRUE(Host().programs.empty());
    EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + firstName));
}

// Without --temp the command line is the extractor's own (it names no
// program's switches) and the program is started, not waited for, in no job.
TEST_F(RunAfterUnpacking, WithoutTempStartsInTheChosenFolderAndDoesNotWait) {
    Host().programExit = 7;
    // The dialog's folder, as the user left it.
    auto action = HostDialogAction();
    HostDialogAction() = [&](RunState& r) {
        strcpy(r.settings.targetFolder, "C:\\out");
        action(r);
    };
    EXPECT_EQ(Run(SFX_RUN_PROGRAM, "bin/Setup.exe -x", ztest::Zip({{.name = "bin/Setup.exe", .data = "MZ"}}), "/S"),
              0);
    EXPECT_EQ(seenAuto, 0u);
    EXPECT_EQ(Host().programs, (std::vector<std::string>{
                                   "create C:\\out\\bin\\Setup.exe|\"C:\\out\\bin\\Setup.exe\" -x|C:\\out", "resume"}));
    EXPECT_EQ(Host().openHandles, 0);
    EXPECT_TRUE(fs::exists(drive.dir + "/out/bin/Setup.exe"));
    EXPECT_TRUE(Host().removedTrees.empty());
}

// cmd.exe takes no network folder as its current folder: a batch program
// unpacked into one is refused with a box that says so.
TEST_F(RunAfterUnpacking, ABatchProgramInANetworkFolderIsRefused) {
    auto action = HostDialogAction();
    HostDialogAction() = [&](RunState& r) {
        strcpy(r.settings.targetFolder, "C:\\out");
        action(r);
        strcpy(r.settings.targetFolder, "\\\\server\\share\\out");
    };
    EXPECT_EQ(Run(SFX_RUN_PROGRAM, "setup.bat", archive), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{CatalogText(IDS_RUN_NETWORK_BATCH)});
    EXPECT_TRUE(Host().programs.empty());
}

TEST_F(RunAfterUnpacking, DialogClosedWithoutARunStartsNothing) {
    skipRun = true;
    EXPECT_EQ(Run(SFX_RUN_PROGRAM, "setup.bat", archive), 0);
    EXPECT_TRUE(Host().programs.empty());
}

// What the user sees when the program or its folder fails: a box that does
// not show the command, and exit code 2.
TEST_F(RunAfterUnpacking, FailuresAreShownWithoutTheCommand) {
    const std::string runFailed = CatalogText(IDS_RUN_FAILED);
    const std::string tempFailed = CatalogText(IDS_TEMP_FAILED);
    Host().createErrors = {2};
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{runFailed});
    EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + firstName));

    // Every name taken already (the names of a host without a random
    // source can be guessed and made before): no folder, nothing started.
    TearDown();
    SetUp();
    Host().waitFails = true;
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{runFailed});
    EXPECT_EQ(Host().openHandles, 0);
    EXPECT_FALSE(fs::exists(drive.dir + "/tmp/" + firstName));

    TearDown();
    SetUp();
    Host().randomWorks = false;
    for (uint32_t t = 0; t < 16; ++t) mkdir((drive.dir + "/tmp/" + FallbackName(t)).c_str(), 0755);
    EXPECT_EQ(Run(SFX_RUN_PROGRAM | SFX_RUN_IN_TEMP, "setup.bat", archive), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{tempFailed});
    EXPECT_TRUE(seenFolder.empty());   // no dialog
    EXPECT_TRUE(Host().programs.empty());
}

// A command cut short or missing in the file would start something else:
// the file is refused as damaged before anything runs.
TEST_F(RunAfterUnpacking, AMissingCommandIsAHeaderFault) {
    EXPECT_EQ(Run(SFX_RUN_PROGRAM, "", archive), 2);
    ASSERT_EQ(Host().boxes.size(), 1u);
    EXPECT_NE(Host().boxes[0].text.find("header corrupt"), std::string::npos);
    EXPECT_TRUE(seenFolder.empty());
}

}  // namespace
