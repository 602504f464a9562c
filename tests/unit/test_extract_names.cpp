// Entry names marked UTF-8 (flag bit 11): decoded strictly, written through
// the wide calls where the host has them, through the ANSI code page where
// it has not, and refused when malformed, unrepresentable or unsafe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/names.h"
#include "platform/utf8.h"
#include "platform/platform.h"
#include "base/messages.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

constexpr uint16_t kUtf8 = 0x800;
constexpr uint32_t kWin95 = 0xC0000004;  // no wide API: high bit set

TEST(Utf8ToWide, DecodesWellFormedText) {
    struct Case {
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"plain.txt", u"plain.txt"},
        {"caf\xc3\xa9.txt", u"caf\u00e9.txt"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", u"\u65e5\u672c\u8a9e"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},                 // a surrogate pair
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", u"\uffff\U0010FFFF"},  // the last of each length
        {"", u""},
    };
    for (const Case& c : cases) {
        uint16_t out[16];
        ASSERT_EQ(Utf8ToWide(c.utf8, out, 16), static_cast<int32_t>(c.wide.size())) << c.utf8;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.wide) << c.utf8;
    }
}

TEST(Utf8ToWide, RefusesMalformedTextAndNeverOverruns) {
    const char* malformed[] = {
        "\x80",             "a\xbf",            "caf\xc3",          "\xc3(",           "\xe6\x97",
        "\xc0\xaf",         "\xc1\xbf",         "\xe0\x80\xaf",     "\xf0\x80\x80\xaf",  // overlong '/'
        "\xed\xa0\x80",     "\xed\xbf\xbf",     "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xff",
        "\xe6\x97\xa5\xe6",
    };
    for (const char* m : malformed) {
        uint16_t out[16];
        EXPECT_EQ(Utf8ToWide(m, out, 16), -1) << m;
    }
    // The room counts the NUL; a surrogate pair is never split.
    uint16_t out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(Utf8ToWide("abc", out, 3), -2);
    EXPECT_EQ(Utf8ToWide("ab\xf0\x9f\x98\x80", out, 4), -2);
    EXPECT_EQ(out[3], 0xAAAA);
    EXPECT_EQ(Utf8ToWide("abc", out, 4), 3);
}

class NameTest : public ExtractTest {};

// The host's files carry UTF-8 names: what the wide calls created shows up
// under its real name.
TEST_F(NameTest, WideHostWritesTheRealNames) {
    EXPECT_EQ(Run(ztest::Zip({{.name = "caf\xc3\xa9.txt", .data = "1", .flags = kUtf8},
                              {.name = "\xc3\x96rdner/", .flags = kUtf8},
                              {.name = "\xe6\x97\xa5\xe6\x9c\xac/\xc3\xbc.txt", .data = "2", .flags = kUtf8},
                              {.name = "\xf0\x9f\x98\x80.txt", .data = "3", .flags = kUtf8},
                              {.name = "plain.txt", .data = "4", .flags = kUtf8},
                              // no bit 11: the bytes go to the system as they are, as ever
                              {.name = "caf\x82.txt", .data = "5"}})),
              0);
    auto tree = Tree();
    EXPECT_EQ(tree["/c/out/in/caf\xc3\xa9.txt"], "1");
    EXPECT_EQ(tree["/c/out/in/\xc3\x96rdner"], "<dir>");
    EXPECT_EQ(tree["/c/out/in/\xe6\x97\xa5\xe6\x9c\xac/\xc3\xbc.txt"], "2");
    EXPECT_EQ(tree["/c/out/in/\xf0\x9f\x98\x80.txt"], "3");
    EXPECT_EQ(tree["/c/out/in/plain.txt"], "4");
    EXPECT_EQ(tree["/c/out/in/caf\x82.txt"], "5");
    EXPECT_EQ(tree.size(), 11u);  // C:, SETUP.EXE, out, in, the third entry's folder, six entries
    // The status line shows the ANSI rendering (code page 1252 here).
    EXPECT_EQ(watcher.statusLines,
              (std::vector<std::string>{"C:\\out\\in\\caf\xe9.txt", "C:\\out\\in\\??\\\xfc.txt",
                                        "C:\\out\\in\\?.txt", "C:\\out\\in\\plain.txt",
                                        "C:\\out\\in\\caf\x82.txt"}));
    EXPECT_TRUE(host().boxes.empty());
}

TEST_F(NameTest, OverwriteQuestionShowsTheNameReadably) {
    ASSERT_EQ(Run(ztest::Zip({{.name = "\xe6\x97\xa5 caf\xc3\xa9.txt", .data = "old", .flags = kUtf8}})), 0);
    host().answer = [](const std::string&, const std::string&, uint32_t) { return plat::kIdNo; };
    EXPECT_EQ(Run(ztest::Zip({{.name = "\xe6\x97\xa5 caf\xc3\xa9.txt", .data = "new", .flags = kUtf8}})), 0);
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_OVERWRITE_QUERY, {"C:\\out\\in\\? caf\xe9.txt"}));
    EXPECT_EQ(ReadFile("C:\\out\\in\\\xe6\x97\xa5 caf\xc3\xa9.txt"), "old");
}

TEST_F(NameTest, AnsiHostTakesNamesItsCodePageHoldsAndRefusesTheRest) {
    host().hostVersion = kWin95;
    EXPECT_EQ(Run(ztest::Zip({{.name = "caf\xc3\xa9/na\xc3\xafve.txt", .data = "1", .flags = kUtf8},
                              {.name = "\xe6\x97\xa5\xe6\x9c\xac.txt", .data = "2", .flags = kUtf8},
                              {.name = "later.txt", .data = "3"}})),
              2);
    // Code page 1252 (Latin-1 on the host) holds the first name exactly.
    auto tree = Tree();
    EXPECT_EQ(tree["/c/out/in/caf\xe9/na\xefve.txt"], "1");
    EXPECT_EQ(tree.count("/c/out/in/later.txt"), 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_NAME_NOT_IN_CODE_PAGE, {"??.txt"})});
    EXPECT_EQ(host().boxes[0].type, plat::kMbIconError);
}

TEST_F(NameTest, MalformedUtf8IsRefusedBeforeAnythingOfTheEntry) {
    for (uint32_t version : {0x0A280105u, kWin95}) {
        SCOPED_TRACE(version);
        host().hostVersion = version;
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "1", .flags = kUtf8},
                                  {.name = "bad\xc0\xaf..\xc0\xafx.txt", .data = "2", .flags = kUtf8},
                                  {.name = "later.txt", .data = "3"}})),
                  2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_BAD_UTF8_NAME)});
        auto tree = Tree();
        EXPECT_EQ(tree.size(), 5u) << "C:, SETUP.EXE, out, in and first.txt alone";
        EXPECT_EQ(tree["/c/out/in/first.txt"], "1");
    }
}

TEST_F(NameTest, UnsafeWideNamesAreRefused) {
    const char* evil[] = {"\xc3\xa9/../../x.txt", "C:\xc3\xa9.txt", "\\\\srv\\\xc3\xa9\\x.txt", "\xc3\xa9/. ./x",
                          "\xc3\xa9.txt:stream"};
    for (const char* name : evil) {
        SCOPED_TRACE(name);
        host().boxes.clear();
        auto before = Tree();
        before.erase("/c/SETUP.EXE");
        EXPECT_EQ(Run(ztest::Zip({{.name = name, .data = "evil", .flags = kUtf8}})), 2);
        ASSERT_EQ(host().boxes.size(), 1u);
        EXPECT_TRUE(IsCatalogText(host().boxes[0].text, IDS_UNSAFE_NAME)) << host().boxes[0].text;
        EXPECT_NE(host().boxes[0].text.find("\xe9"), std::string::npos) << "the name in its ANSI rendering";
        auto after = Tree();
        after.erase("/c/SETUP.EXE");
        EXPECT_EQ(after, before);
    }
}

// The 260-character limit holds for wide paths too, counted in UTF-16 units:
// 'é' takes two bytes in the stored name but one unit in the path.
TEST_F(NameTest, WidePathsOf260UnitsFitAndLongerOnesAreRefused) {
    std::string f(49, 'f');
    std::string target = "C:\\out\\in\\" + f + "\\" + f + "\\" + f;  // 159 characters
    strcpy(rs.settings.targetFolder, target.c_str());
    std::string e;
    for (int i = 0; i < 99; ++i) e += "\xc3\xa9";
    EXPECT_EQ(Run(ztest::Zip({{.name = e + "x", .data = "fits", .flags = kUtf8}})), 0);  // 159 + 1 + 100
    EXPECT_EQ(ReadFile(target + "\\" + e + "x"), "fits");
    EXPECT_EQ(Run(ztest::Zip({{.name = e + "xy", .data = "long", .flags = kUtf8}})), 2);
    // Shown shortened to 120 characters: the start and the last 80 of the name.
    EXPECT_EQ(LastBox(), CatalogText(IDS_CANT_CREATE_FILE, {target.substr(0, 37) + "..." + std::string(78, '\xe9') + "xy"}));
    EXPECT_FALSE(Exists(target + "\\" + e + "xy"));
}

}  // namespace

namespace {

std::vector<uint16_t> Wide(const char* utf8) {
    std::vector<uint16_t> w(64);
    int32_t n = Utf8ToWide(utf8, w.data(), static_cast<uint32_t>(w.size()));
    w.resize(n < 0 ? 0 : static_cast<size_t>(n) + 1);
    return w;
}

TEST(DeviceNames, WhatWindowsTakesForADevice) {
    const char* devices[] = {"CON", "prn", "Aux", "NUL", "nul.txt", "COM1", "COM1.log", "com9", "COM0", "LPT1",
                             "lpt0.x.y", "COM\xc2\xb9", "LPT\xc2\xb2.txt", "COM\xc2\xb3", "CONIN$", "conout$.txt",
                             "NUL.", "NUL...", "NUL ", "NUL .txt", "CON. . ", "aux.tar.gz"};
    for (const char* d : devices) {
        auto w = Wide(d);
        EXPECT_TRUE(IsDeviceName(w.data(), static_cast<uint32_t>(w.size() - 1))) << d;
        for (const char* path : {"%s", "sub/%s", "a\\%s\\b.txt", "x/y/%s/"}) {
            char buf[128];
            snprintf(buf, sizeof buf, path, d);
            EXPECT_TRUE(PathHasDeviceName(Wide(buf).data())) << buf;
        }
    }
    const char* files[] = {"CONS", "COM", "COM10", "LPT", "COMA", "NULL.txt", "xNUL", "con_", "CONIN", "CONOUT",
                           "COM\xc2\xb4", "CON$", ".NUL", "readme.txt", "NUL-1.txt", "a.CON", "nul_dir/"};
    for (const char* f : files) {
        auto w = Wide(f);
        EXPECT_FALSE(PathHasDeviceName(w.data())) << f;
    }
}

TEST_F(NameTest, DeviceNamesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        uint16_t flags;
    } cases[] = {{"NUL", 0}, {"COM1.log", 0}, {"sub/aux.txt", 0}, {"con.", 0}, {"\xc3\xa9/LPT\xc2\xb9.txt", kUtf8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({{.name = "first.txt", .data = "1"}, {.name = c.name, .data = "to the device", .flags = c.flags}})), 2);
        ASSERT_EQ(host().boxes.size(), 1u);
        const std::string& box = host().boxes[0].text;
        EXPECT_TRUE(IsCatalogText(box, IDS_DEVICE_NAME)) << box;
        auto tree = Tree();
        EXPECT_EQ(tree.size(), 5u) << "C:, SETUP.EXE, out, in and first.txt alone";
    }
    // Plain names stay as they are, in the box too.
    EXPECT_EQ(Run(ztest::Zip({{.name = "COM1.log", .data = "x"}})), 2);
    EXPECT_EQ(LastBox(), CatalogText(IDS_DEVICE_NAME, {"COM1.log"}));
}

}  // namespace
