// Run Korvel: the command composed from the registered open command, and
// what the user sees when the archiver cannot be started.
#include "ui/archiver_logic.h"
#include "ui_test_support.h"

using plat::host::Host;

TEST(ArchiverCommand, Composition) {
    struct Case {
        const char* label;
        const char* registered;
        const char* path;
        bool zipVolumes;
        const char* expect;
    } cases[] = {
        {"placeholder dropped", "C:\\TOOLS\\ARC.EXE \"%1\"", "C:\\DOWNLOAD\\SETUP.EXE", false,
         "C:\\TOOLS\\ARC.EXE \"C:\\DOWNLOAD\\SETUP.EXE\""},
        {"zip volumes", "C:\\TOOLS\\ARC.EXE \"%1\"", "C:\\DOWNLOAD\\SETUP.EXE", true,
         "C:\\TOOLS\\ARC.EXE \"C:\\DOWNLOAD\\SETUP.zip\""},
        {"zip volumes, name without extension", "ARC %1", "C:\\D.IR\\SETUP", true, "ARC \"C:\\D.IR\\SETUP.zip\""},
        {"zip volumes, long extension", "ARC %1", "C:\\SETUP.EXEC", true, "ARC \"C:\\SETUP.zip\""},
        {"no blank gets one", "C:\\TOOLS\\ARC.EXE", "C:\\SETUP.EXE", false, "C:\\TOOLS\\ARC.EXE \"C:\\SETUP.EXE\""},
        {"quoted program with blanks", "\"C:\\Program Files\\Korvel\\k.exe\" \"%1\"", "C:\\S.EXE", false,
         "\"C:\\Program Files\\Korvel\\k.exe\" \"C:\\S.EXE\""},
        {"unquoted program with blanks ends at .exe", "C:\\Program Files\\Korvel\\Korvel.EXE /open %1", "C:\\S.EXE",
         false, "\"C:\\Program Files\\Korvel\\Korvel.EXE\" \"C:\\S.EXE\""},
        {".exe inside a folder's name", "C:\\Tools\\a.exe.old\\k.exe %1", "C:\\S.EXE", false,
         "C:\\Tools\\a.exe.old\\k.exe \"C:\\S.EXE\""},
        {"quote never closed", "\"C:\\Program Files\\k.exe", "C:\\S.EXE", false,
         "\"C:\\Program Files\\k.exe\" \"C:\\S.EXE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char out[kArchiverCommandSize];
        ASSERT_TRUE(ComposeArchiverCommand(c.registered, c.path, c.zipVolumes, out, sizeof out));
        EXPECT_STREQ(out, c.expect);
    }
}

TEST(ArchiverCommand, TooLongIsRefusedNeverCut) {
    const std::string program = "C:\\" + std::string(40, 'p') + ".EXE %1";   // 48 bytes up to the blank
    std::string path = "C:\\" + std::string(200, 'd') + "\\SETUP.EXE";        // 213 bytes
    char out[kArchiverCommandSize];
    // 48 + 213 + 2 quotes = 263 characters: the most that fits 264 bytes.
    EXPECT_TRUE(ComposeArchiverCommand(program.c_str(), path.c_str(), false, out, sizeof out));
    EXPECT_EQ(strlen(out), 263u);
    path = "C:\\x" + std::string(200, 'd') + "\\SETUP.EXE";
    EXPECT_FALSE(ComposeArchiverCommand(program.c_str(), path.c_str(), false, out, sizeof out));
    // A registered command without a blank that fills the whole buffer.
    const std::string bare(263, 'p');
    EXPECT_FALSE(ComposeArchiverCommand(bare.c_str(), "C:\\S.EXE", false, out, sizeof out));
}

using ArchiverTest = UiTest;

TEST_F(ArchiverTest, StartsTheRegisteredArchiver) {
    Copy(rs->archive.selfPath, "C:\\DOWNLOAD\\SETUP.EXE", kPathSize);
    Host().classesRoot[kArchiverKey] = "C:\\TOOLS\\ARC.EXE \"%1\"";
    struct Case {
        uint32_t flags;
        const char* expect;
    } cases[] = {
        {0, "C:\\TOOLS\\ARC.EXE \"C:\\DOWNLOAD\\SETUP.EXE\""},
        {SFX_SPANNED, "C:\\TOOLS\\ARC.EXE \"C:\\DOWNLOAD\\SETUP.zip\""},
        {SFX_SPANNED | SFX_EXE_VOLUMES, "C:\\TOOLS\\ARC.EXE \"C:\\DOWNLOAD\\SETUP.EXE\""},
        {SFX_EXE_VOLUMES, "C:\\TOOLS\\ARC.EXE \"C:\\DOWNLOAD\\SETUP.EXE\""},
    };
    for (const auto& c : cases) {
        Host().started.clear();
        cfg.sfxFlags = c.flags;
        EXPECT_TRUE(RunArchiver(*rs));
        ASSERT_EQ(Host().started.size(), 1u);
        EXPECT_EQ(Host().started[0], c.expect);
    }
    EXPECT_TRUE(Host().boxes.empty());
}

TEST_F(ArchiverTest, NotFoundMessage) {
    Copy(rs->archive.selfPath, "C:\\SETUP.EXE", kPathSize);
    struct Case {
        const char* label;
        std::function<void()> arrange;
    } cases[] = {
        {"not registered", [] {}},
        {"SHIFT held", [] {
             Host().classesRoot[kArchiverKey] = "C:\\ARC.EXE %1";
             Host().shiftDown = true;
         }},
        {"value longer than 260 characters",
         [] { Host().classesRoot[kArchiverKey] = std::string(261, 'a'); }},
        {"composed command too long", [this] {
             Host().classesRoot[kArchiverKey] = "C:\\" + std::string(100, 'a') + ".EXE %1";
             Copy(rs->archive.selfPath, "C:\\" + std::string(200, 'b') + ".EXE", kPathSize);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Host().classesRoot.clear();
        Host().shiftDown = false;
        Host().boxes.clear();
        c.arrange();
        EXPECT_FALSE(RunArchiver(*rs));
        EXPECT_TRUE(Host().started.empty());
        ASSERT_EQ(Host().boxes.size(), 1u);
        EXPECT_EQ(Host().boxes[0].text, CatalogText(IDS_ARCHIVER_NOT_FOUND));
        EXPECT_EQ(Host().boxes[0].caption, "Korvel Self-Extractor");
        EXPECT_EQ(Host().boxes[0].type, plat::kMbOk);
    }
}

TEST_F(ArchiverTest, LaunchFailureStaysQuiet) {
    Copy(rs->archive.selfPath, "C:\\SETUP.EXE", kPathSize);
    Host().classesRoot[kArchiverKey] = "C:\\ARC.EXE %1";
    Host().startResult = 31;
    EXPECT_FALSE(RunArchiver(*rs));
    EXPECT_EQ(Host().started.size(), 1u);
    EXPECT_TRUE(Host().boxes.empty());
}
