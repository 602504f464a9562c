// The main dialog's texts: intro, window title, status and meter text,
// Help, About and the success count, each cut to its buffer.
#include "ui/dialog_ids.h"
#include "ui/dialog_text_logic.h"
#include "ui_test_support.h"

using plat::host::Host;

using TextTest = UiTest;

TEST_F(TextTest, IntroNamesFilesUpTo24Characters) {
    const std::string name24 = "ABCDEFGHIJKLMNOPQRST.EXE";   // 24 characters
    const std::string name25 = "ABCDEFGHIJKLMNOPQRSTU.EXE";  // 25 characters
    char text[kDialogTextSize];

    Copy(rs->archive.selfPath, "C:\\DL\\" + name24, kPathSize);
    FormatIntroText(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_INTRO, {name24}));
    FormatWindowTitle(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), "Korvel Self-Extractor - " + name24);

    Copy(rs->archive.selfPath, "C:\\DL/" + name25, kPathSize);
    FormatIntroText(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_INTRO, {CatalogText(IDS_THIS_FILE)}));
    FormatWindowTitle(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), "Korvel Self-Extractor - " + name25);
}

TEST_F(TextTest, SetupTitle) {
    char title[kTitleSize] = {};
    rs->texts.title = title;
    Copy(rs->archive.selfPath, "C:\\SETUP.EXE", kPathSize);
    char text[kDialogTextSize];

    cfg.sfxFlags = SFX_SETUP_TITLE;
    FormatWindowTitle(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_SETUP));
    Copy(title, "Acme Tools 3.1", kTitleSize);
    FormatWindowTitle(*rs, text, sizeof text);
    EXPECT_STREQ(text, "Acme Tools 3.1");
    // The custom title alone does not change the window title.
    cfg.sfxFlags = SFX_CUSTOM_TITLE;
    FormatWindowTitle(*rs, text, sizeof text);
    EXPECT_STREQ(text, "Korvel Self-Extractor - SETUP.EXE");
}

TEST_F(TextTest, UnzippingTextShowsTheLastComponentCutToItsBuffer) {
    char text[kStatusTextSize];
    Copy(rs->entry.displayName, "C:\\OUT\\docs/read.me", kPathSize);
    FormatUnzippingText(rs->texts, rs->entry, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_UNZIPPING, {"read.me"}));

    // A name of 200 characters is shortened in the middle to 120.
    const std::string name(200, 'n');
    const std::string shown = name.substr(0, 37) + "..." + name.substr(0, 80);
    Copy(rs->entry.displayName, "C:\\OUT\\" + name, kPathSize);
    char meter[kMeterTextSize];
    FormatUnzippingText(rs->texts, rs->entry, meter, sizeof meter);
    EXPECT_EQ(std::string(meter), CatalogText(IDS_UNZIPPING, {shown.substr(0, 89)}));
    FormatUnzippingText(rs->texts, rs->entry, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_UNZIPPING, {shown}));

    // Control characters are shown escaped.
    Copy(rs->entry.displayName, "C:\\OUT\\tab\there\r\n.txt", kPathSize);
    FormatUnzippingText(rs->texts, rs->entry, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_UNZIPPING, {"tab\\x09here\\x0D\\x0A.txt"}));
}

TEST_F(TextTest, CutNeverLeavesHalfADoubleByteCharacter) {
    Host().codePage = 932;
    // "Unzipping " is 10 bytes, then double-byte characters: the 99th byte
    // (the last that fits) is a lead byte.
    std::string name;
    for (int i = 0; i < 60; ++i) name += "\x95\x41";
    Copy(rs->entry.displayName, name, kPathSize);
    char meter[kMeterTextSize];
    FormatUnzippingText(rs->texts, rs->entry, meter, sizeof meter);
    EXPECT_EQ(strlen(meter), 98u);
    EXPECT_EQ(std::string(meter), CatalogText(IDS_UNZIPPING, {name.substr(0, 88)}));

    // In a single-byte code page the same bytes are whole characters.
    Host().codePage = 1252;
    FormatUnzippingText(rs->texts, rs->entry, meter, sizeof meter);
    EXPECT_EQ(strlen(meter), 99u);
}

// Under code page 932 表 is 0x95 0x5C and ソ 0x83 0x5C: the names are shown
// whole, not cut behind their second byte, which is that of '\'.
TEST_F(TextTest, NamesEndingInTheSeparatorByteAreShownWhole) {
    Host().codePage = 932;
    const std::string name = "\x95\x5C.exe";
    Copy(rs->archive.selfPath, "C:\\DL\\" + name, kPathSize);
    char text[kDialogTextSize];
    FormatIntroText(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), CatalogText(IDS_INTRO, {name}));
    FormatWindowTitle(*rs, text, sizeof text);
    EXPECT_EQ(std::string(text), "Korvel Self-Extractor - " + name);
    char help[kHelpTextSize];
    FormatHelpText(*rs, help, sizeof help);
    EXPECT_EQ(std::string(help), CatalogText(IDS_HELP, {name}));

    Copy(rs->entry.displayName, "C:\\OUT\\\x95\x5C\\\x83\x5C", kPathSize);
    char meter[kMeterTextSize];
    FormatUnzippingText(rs->texts, rs->entry, meter, sizeof meter);
    EXPECT_EQ(std::string(meter), CatalogText(IDS_UNZIPPING, {"\x83\x5C"}));
}

TEST_F(TextTest, HelpAboutAndDone) {
    Copy(rs->archive.selfPath, "C:\\DL\\SETUP.EXE", kPathSize);
    char help[kHelpTextSize];
    FormatHelpText(*rs, help, sizeof help);
    EXPECT_EQ(std::string(help), CatalogText(IDS_HELP, {"SETUP.EXE"}));

    // A very long name still gives a text that fits its buffer.
    Copy(rs->archive.selfPath, "C:\\" + std::string(250, 'L'), kPathSize);
    FormatHelpText(*rs, help, sizeof help);
    EXPECT_EQ(strlen(help), kHelpTextSize - 1);

    char about[kAboutTextSize];
    FormatAboutText(*rs, about, sizeof about);
    EXPECT_STREQ(about, GetMessageText(rs->texts, IDS_ABOUT));
    EXPECT_EQ(std::string(about), CatalogText(IDS_ABOUT));

    char done[kDialogTextSize];
    rs->progress.filesProcessed = 3;
    FormatDoneText(rs->texts, rs->progress, done, sizeof done);
    EXPECT_EQ(std::string(done), CatalogText(IDS_DONE, {"3"}));
}

// A long name in the status line and the meter: shortened in the middle to
// the width in pixels, measured here one pixel a byte.
TEST_F(TextTest, LongNamesAreShortenedInTheMiddleToTheWidth) {
    const TextWidthFn bytes = [](const char*, uint32_t length, void*) { return static_cast<int32_t>(length); };
    const std::string k = "\x95\x5C";  // 表, whose second byte is that of '\'
    struct Case {
        const char* what;
        uint32_t codePage;
        std::string name;
        int32_t width;
        std::string shown;
    } cases[] = {
        {"fits", 1252, "read.me", 17, "read.me"},
        {"one pixel short", 1252, "read.me", 16, "r...me"},
        {"folders give way to the file's name", 1252, "docs\\reports/2024\\summary.txt", 30,
         "docs\\r...summary.txt"},
        {"no folders", 1252, "abcdefghijklmnopqrstuvwxyz.txt", 24, "abcde...yz.txt"},
        {"a file's name wider than the room", 1252, "docs\\abcdefghijklmnopqrstuvwxyz.txt", 24,
         "docs\\...yz.txt"},
        {"a name shortened before keeps one ellipsis", 1252, "ab...cdefghijklmnopqrstuvwxyz.txt", 24,
         "ab...vwxyz.txt"},
        {"double-byte", 932, k + k + k + k + k + k + "xyz", 22, k + k + k + "...xyz"},
        {"narrower than the start", 1252, "abcdef.txt", 8, "..."},
    };
    for (const Case& c : cases) {
        Host().codePage = c.codePage;
        const std::string text = "Unzipping " + c.name;
        char out[kStatusTextSize];
        FitTextMiddle(text.c_str(), 10, c.width, bytes, nullptr, out, sizeof out);
        EXPECT_EQ(std::string(out), "Unzipping " + c.shown) << c.what;
    }

    // The status line keeps the text in front of the name: the caller learns
    // where the name begins.
    Copy(rs->entry.displayName, "C:\\OUT\\docs\\read.me", kPathSize);
    char text[kStatusTextSize];
    EXPECT_EQ(FormatUnzippingText(rs->texts, rs->entry, text, sizeof text), 10u);
}
