// The folder the main dialog proposes, and the refusal of folders with
// double-byte characters that hold a separator byte.
#include <filesystem>
#include <fstream>

#include "ui/folder_logic.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;
using plat::host::Host;

using FolderTest = UiTest;

struct EnvCase {
    const char* label;
    const char* tmp;    // nullptr: unset
    const char* temp;   // nullptr: unset
    const char* expect;
};

TEST_F(FolderTest, EnvironmentCandidates) {
    const std::string longValue = "C:\\" + std::string(258, 'a');   // 261 characters: does not fit
    const EnvCase cases[] = {
        {"trailing backslash removed", "C:\\TEMP\\", "D:\\OTHER", "C:\\TEMP"},
        {"drive root keeps its backslash", "C:\\", nullptr, "C:\\"},
        {"UNC share loses its backslash", "\\\\server\\share\\", nullptr, "\\\\server\\share"},
        {"double backslash stays", "C:\\TEMP\\\\", nullptr, "C:\\TEMP\\\\"},
        {"empty TMP falls through to TEMP", "", "D:\\T\\", "D:\\T"},
        {"TEMP alone", nullptr, "D:\\T", "D:\\T"},
        {"too long TMP skipped, not cut", longValue.c_str(), "D:\\T", "D:\\T"},
        {"relative value taken as given", "tmp", nullptr, "tmp"},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.label);
        Host().env.clear();
        if (c.tmp) Host().env["TMP"] = c.tmp;
        if (c.temp) Host().env["TEMP"] = c.temp;
        char folder[kPathSize] = "unchanged";
        EXPECT_TRUE(ChooseDefaultFolder(*rs, folder));
        EXPECT_STREQ(folder, c.expect);
    }
}

TEST_F(FolderTest, DoubleByteSeparatorInTmpFallsThroughToTemp) {
    Host().codePage = 932;
    // 0x95 0x5C is one Shift-JIS character whose second byte is '\'.
    Host().env["TMP"] = "C:\\\x95\x5C";
    Host().env["TEMP"] = "C:\\\x95\x41";   // a double-byte character without separator bytes
    char folder[kPathSize] = {};
    ASSERT_TRUE(ChooseDefaultFolder(*rs, folder));
    EXPECT_STREQ(folder, "C:\\\x95\x41");
}

TEST_F(FolderTest, WindowsTempFolderCreatedWhenMissing) {
    fs::create_directory(drive + "/WINDOWS");
    Host().windowsFolder = "C:\\WINDOWS";
    char folder[kPathSize] = {};
    ASSERT_TRUE(ChooseDefaultFolder(*rs, folder));
    EXPECT_STREQ(folder, "C:\\WINDOWS\\TEMP");
    EXPECT_TRUE(fs::is_directory(drive + "/WINDOWS/TEMP"));
    // A second time the existing folder is taken as it is.
    char again[kPathSize] = {};
    ASSERT_TRUE(ChooseDefaultFolder(*rs, again));
    EXPECT_STREQ(again, "C:\\WINDOWS\\TEMP");
}

TEST_F(FolderTest, WindowsFolderAtDriveRoot) {
    Host().windowsFolder = "C:\\";
    char folder[kPathSize] = {};
    ASSERT_TRUE(ChooseDefaultFolder(*rs, folder));
    EXPECT_STREQ(folder, "C:\\TEMP");
    EXPECT_TRUE(fs::is_directory(drive + "/TEMP"));
}

TEST_F(FolderTest, NoFolderProposedWhenNothingIsUsable) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
    } cases[] = {
        {"TEMP under Windows is a file", [&] {
             fs::create_directory(drive + "/WINDOWS");
             std::ofstream(drive + "/WINDOWS/TEMP") << "x";
             Host().windowsFolder = "C:\\WINDOWS";
         }},
        {"TEMP cannot be created (no such drive)", [&] { Host().windowsFolder = "Q:\\WINDOWS"; }},
        {"Windows folder does not fit its buffer",
         [&] { Host().windowsFolder = "C:\\" + std::string(250, 'w'); }},
        {"Windows TEMP with a double-byte separator", [&] {
             Host().codePage = 932;
             fs::create_directory(drive + "/\x95\x5C");
             Host().windowsFolder = "C:\\\x95\x5C";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Host().windowsFolder.clear();
        Host().codePage = 1252;
        c.arrange();
        char folder[kPathSize] = "unchanged";
        EXPECT_FALSE(ChooseDefaultFolder(*rs, folder));
        EXPECT_STREQ(folder, "unchanged");
    }
}

TEST_F(FolderTest, UnsupportedCharacters) {
    struct Case {
        uint32_t codePage;
        const char* path;
        bool expect;
    } cases[] = {
        {932, "C:\\\x95\x5C\\x", true},    // second byte '\'
        {932, "C:\\\x81\x2F", true},       // second byte '/'
        {936, "C:\\\x81\x5C", true},
        {932, "C:\\\x95\x41\\x/y", false}, // separators behind a double-byte character
        {932, "C:\\a\\b/c", false},        // single-byte separators never count
        {932, "C:\\\x95", false},          // a lead byte at the end has no second byte
        {1252, "C:\\\x95\x5C", false},     // no double-byte characters in 1252
        {932, "", false},
    };
    for (const Case& c : cases) {
        Host().codePage = c.codePage;
        EXPECT_EQ(HasUnsupportedChars(c.path), c.expect) << c.codePage << " " << c.path;
    }
    EXPECT_FALSE(HasUnsupportedChars(nullptr));
}

TEST_F(FolderTest, TargetFolderAtDialogStart) {
    char cwd[kPathSize];
    ASSERT_GT(plat::CurrentFolder(cwd, sizeof cwd), 0u);
    Host().env["TMP"] = "C:\\TMP\\";
    struct Case {
        const char* configured;
        std::string expect;
    } cases[] = {
        {".", cwd},
        {".\\", ".\\"},
        {"D:\\Given\\", "D:\\Given\\"},
        {"", "C:\\TMP"},
    };
    for (const Case& c : cases) {
        Copy(rs->settings.targetFolder, c.configured, kPathSize);
        PrepareTargetFolder(*rs);
        EXPECT_EQ(std::string(rs->settings.targetFolder), c.expect) << "configured: " << c.configured;
    }
}
