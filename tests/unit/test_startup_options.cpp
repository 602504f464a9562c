// The command line: isolating the tail behind the program name, "-info", and
// the AUTO / NOAUTO options with their folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/host_script.h"
#include "base/catalog.h"
#include "startup/options.h"
#include "startup/winmain.h"
#include "support/startup_fake_sfx.h"
#include "support/startup_pending.h"

namespace {

TEST(CommandTail, BehindTheProgramName) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"\"C:\\Program Files\\setup.exe\" -auto", " -auto"},  // the blank stays
        {"\"C:\\setup.exe\"", ""},
        {"\"C:\\setup.exe", ""},                               // no closing quote
        {"setup.exe", ""},
        {"setup.exe -auto c:\\x", "-auto c:\\x"},
        {"setup.exe  two", " two"},                             // only one blank is stepped over
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(IsolateCommandTail(line.data()), c.tail) << c.line;
    }
}

TEST(InfoOption, CaseSensitiveAnywhere) {
    EXPECT_TRUE(HasInfoOption("-info", false));
    EXPECT_TRUE(HasInfoOption(" x -information", false));
    EXPECT_TRUE(HasInfoOption("c:\\dir-info\\x", false));
    EXPECT_FALSE(HasInfoOption("-INFO", false));
    EXPECT_FALSE(HasInfoOption("/info", false));
    EXPECT_FALSE(HasInfoOption("- info", false));
    EXPECT_FALSE(HasInfoOption("-inf", false));
    EXPECT_FALSE(HasInfoOption("", false));
}

// A file that hands its command line on to its program (--temp) keeps only
// a first word "-info" for itself.
TEST(InfoOption, FirstWordOnly) {
    EXPECT_TRUE(HasInfoOption("-info", true));
    EXPECT_TRUE(HasInfoOption("  \t-info /S", true));
    EXPECT_FALSE(HasInfoOption("-information", true));
    EXPECT_FALSE(HasInfoOption("/S -info", true));
    EXPECT_FALSE(HasInfoOption("/log C:\\x-info.txt", true));
    EXPECT_FALSE(HasInfoOption("-INFO", true));
    EXPECT_FALSE(HasInfoOption("", true));
}

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        plat::host::ResetHost();
        rs = startup_test::NewRunState(&cfg);
        startup_test::LoadCatalog(*rs);
    }
    void TearDown() override { startup_test::FreeRunState(*rs); }
    SfxConfig cfg{};
    std::unique_ptr<RunState> rs;
};

TEST_F(Options, Table) {
    const std::string q = "\"";
    struct Case {
        std::string tail;
        uint32_t autoFlag;      // autoMode before parsing (from SFX_AUTO_UNZIP)
        uint32_t autoAfter;
        std::string folder;     // targetFolder afterwards ("hdr" = unchanged)
        std::string tailAfter;  // "" = not checked
    } cases[] = {
        {"", 0, 0, "hdr", ""},
        {"", 1, 1, "hdr", ""},
        {"-AUTO", 0, 1, "hdr", ""},
        {"/auto", 0, 1, "hdr", "/AUTO"},
        {"-AUTO   ", 0, 1, "hdr", ""},
        {" -auto c:\\unpacked", 0, 1, "c:\\unpacked", ""},
        {"-AUTO " + q + "c:\\my files" + q + " extra", 0, 1, "c:\\my files", ""},
        {"-AUTO " + q + "c:\\my files", 0, 1, "c:\\my files", ""},
        {"-AUTO c:\\my files -x", 0, 1, "c:\\my files -x", ""},
        {"-AUTOMATIC", 0, 1, "MATIC", ""},
        {"-NOAUTO", 1, 0, "hdr", ""},
        {"-noautomatic", 1, 0, "hdr", ""},
        {"-X", 1, 1, "hdr", "-X"},
        {"-x", 0, 0, "hdr", "-x"},  // shorter than AUTO: not even upper-cased
        {"-something", 0, 0, "hdr", "-SOMETHING"},
        {"c:\\a-b -AUTO", 1, 1, "hdr", ""},
        {"-AUTO -NOAUTO", 0, 1, "-NOAUTO", ""},
        // Bit 5 is cleared up to the first blank: "." and ":" change too.
        {"-autoc:\\a.b", 0, 1, std::string("C\x1a\\A\x0e" "B"), ""},
    };
    for (const Case& c : cases) {
        strcpy(rs->settings.targetFolder, "hdr");
        rs->settings.autoMode = c.autoFlag;
        std::string tail = c.tail;
        ParseOptions(*rs, tail.data());
        EXPECT_EQ(rs->settings.autoMode, c.autoAfter) << c.tail;
        EXPECT_EQ(std::string(rs->settings.targetFolder), c.folder) << c.tail;
        if (!c.tailAfter.empty()) {
            EXPECT_EQ(tail, c.tailAfter) << c.tail;
        }
    }
}

TEST_F(Options, OverlongFolderIsCutAtTheField) {
    std::string tail = "-AUTO " + std::string(600, 'd');
    ParseOptions(*rs, tail.data());
    EXPECT_EQ(std::string(rs->settings.targetFolder), std::string(260, 'd'));
}

TEST(FarEast, CodePages) {
    for (uint32_t cp : {874u, 932u, 936u, 949u, 950u}) EXPECT_TRUE(IsFarEastCodePage(cp)) << cp;
    for (uint32_t cp : {948u, 951u, 1252u, 437u, 0u}) EXPECT_FALSE(IsFarEastCodePage(cp)) << cp;
}

}  // namespace
