// Target paths and folders: the path helpers, the join of folder and name,
// the folder walk, and names that would reach outside the target folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/messages.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

TEST(PathHelpers, LastComponent) {
    struct Case {
        const char* path;
        const char* last;
    } cases[] = {
        {"C:\\Out\\a.txt", "a.txt"}, {"a/b/c", "c"}, {"dir\\", ""}, {"plain", "plain"},
        {"\\x", "\\x"},  // the first character is never examined
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(PathLastComponent(c.path), c.last) << c.path;
}

TEST(PathHelpers, SeparatorsAppendedAndStripped) {
    struct Case {
        const char* in;
        const char* appended;
        const char* stripped;
    } cases[] = {
        {"", "\\", ""},
        {"C:\\Out", "C:\\Out\\", "C:\\Out"},
        {"C:\\Out\\", "C:\\Out\\", "C:\\Out"},
        {"C:\\Out/", "C:\\Out/", "C:\\Out/"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:\\Out\\\\", "C:\\Out\\\\", "C:\\Out\\\\"},
        {"a\\", "a\\", "a\\"},  // two characters: kept
    };
    for (const Case& c : cases) {
        char buf[32];
        strcpy(buf, c.in);
        AppendSeparator(buf, sizeof buf);
        EXPECT_STREQ(buf, c.appended) << c.in;
        strcpy(buf, c.in);
        StripTrailingBackslash(buf);
        EXPECT_STREQ(buf, c.stripped) << c.in;
    }
    // Never past the buffer.
    char full[4] = "abc";
    AppendSeparator(full, sizeof full);
    EXPECT_STREQ(full, "abc");
}

// In the double-byte code pages many characters end in the byte of '\'
// (0x5C): 表 is 0x95 0x5C in code page 932, 乗 0x81 0x5C in 936, 許 0xB3 0x5C
// in 950. Such a byte is no separator; the same bytes in a single-byte code
// page are two characters, the second one a separator.
TEST(PathHelpers, DoubleByteCharactersEndingInTheSeparatorByte) {
    struct Case {
        uint32_t codePage;
        const char* path;
        const char* last;   // PathLastComponent
        bool endsInSeparator;
        const char* appended;  // AppendSeparator
        const char* stripped;  // StripTrailingBackslash
    } cases[] = {
        {932, "C:\\DL\\\x95\x5C\x8Cv\x8EZ.exe", "\x95\x5C\x8Cv\x8EZ.exe", false,
         "C:\\DL\\\x95\x5C\x8Cv\x8EZ.exe\\", "C:\\DL\\\x95\x5C\x8Cv\x8EZ.exe"},
        {1252, "C:\\DL\\\x95\x5C\x8Cv\x8EZ.exe", "\x8Cv\x8EZ.exe", false,
         "C:\\DL\\\x95\x5C\x8Cv\x8EZ.exe\\", "C:\\DL\\\x95\x5C\x8Cv\x8EZ.exe"},
        {932, "C:\\DL\\\x95\x5C", "\x95\x5C", false, "C:\\DL\\\x95\x5C\\", "C:\\DL\\\x95\x5C"},
        {1252, "C:\\DL\\\x95\x5C", "", true, "C:\\DL\\\x95\x5C", "C:\\DL\\\x95"},
        {932, "C:\\DL\\\x95\x5C\\", "", true, "C:\\DL\\\x95\x5C\\", "C:\\DL\\\x95\x5C"},
        {936, "C:\\DL\\\x81\x5C.exe", "\x81\x5C.exe", false, "C:\\DL\\\x81\x5C.exe\\", "C:\\DL\\\x81\x5C.exe"},
        {950, "C:\\DL\\\xB3\x5C.exe", "\xB3\x5C.exe", false, "C:\\DL\\\xB3\x5C.exe\\", "C:\\DL\\\xB3\x5C.exe"},
        // A double-byte first character, then a real separator.
        {932, "\x83\x5C/x", "x", false, "\x83\x5C/x\\", "\x83\x5C/x"},
        {932, "\x83\x5C", "\x83\x5C", false, "\x83\x5C\\", "\x83\x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << c.path);
        plat::host::ResetHost();
        plat::host::Host().codePage = c.codePage;
        EXPECT_STREQ(PathLastComponent(c.path), c.last);
        EXPECT_EQ(EndsWithSeparator(c.path), c.endsInSeparator);
        char buf[64];
        strcpy(buf, c.path);
        AppendSeparator(buf, sizeof buf);
        EXPECT_STREQ(buf, c.appended);
        strcpy(buf, c.path);
        StripTrailingBackslash(buf);
        EXPECT_STREQ(buf, c.stripped);
    }
    plat::host::ResetHost();
}

// Names in boxes: control characters escaped, long ones shortened in the
// middle to 120 bytes, keeping the start and the last component (up to 80
// bytes of it), never splitting a double-byte character or an escape.
TEST(PathHelpers, ReadableNames) {
    auto rep = [](const std::string& s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string d = "C:\\out\\" + rep("sub\\", 30);  // 127 bytes of folders
    struct Case {
        const char* what;
        uint32_t codePage;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", 1252, "C:\\out\\a.txt", "C:\\out\\a.txt"},
        {"empty", 1252, "", ""},
        {"controls", 1252, std::string("a\x01" "b\x1f\x7f\n.txt\x80\xff"), "a\\x01b\\x1F\\x7F\\x0A.txt\x80\xff"},
        {"120 bytes: kept", 1252, rep("a", 120), rep("a", 120)},
        {"folders cut, the name whole", 1252, d + "name.txt", d.substr(0, 108) + "...\\name.txt"},
        {"a folder's path: its last folder whole", 1252, d + "folder\\", d.substr(0, 109) + "...\\folder\\"},
        {"no folders", 1252, rep("n", 190) + ".txt", rep("n", 37) + "..." + rep("n", 76) + ".txt"},
        {"a long last component: its end", 1252, d + rep("f", 96) + ".bin",
         d.substr(0, 37) + "..." + rep("f", 76) + ".bin"},
        {"escapes stay whole", 1252, rep("\x01", 50) + "\\a.txt", rep("\\x01", 27) + "...\\a.txt"},
        {"longer than everything", 1252, rep("\x01", 200), rep("\\x01", 9) + "..." + rep("\\x01", 20)},
        // The head ends before a double-byte character that does not fit whole.
        {"double-byte at the head's end", 932, "C:\\" + rep("d", 107) + "\x95\x5C" + rep("d", 40) + "\\a.txt",
         "C:\\" + rep("d", 107) + "...\\a.txt"},
        {"the same bytes, single-byte", 1252, "C:\\" + rep("d", 107) + "\x95\x5C" + rep("d", 40) + "\\a.txt",
         "C:\\" + rep("d", 107) + "\x95...\\a.txt"},
        // The tail starts behind a double-byte character that does not fit whole.
        {"double-byte at the tail's start", 932, rep("a", 100) + "\x95\x5C" + rep("b", 79), rep("a", 38) + "..." + rep("b", 79)},
        {"the same bytes as a separator", 1252, rep("a", 100) + "\x95\x5C" + rep("b", 79),
         rep("a", 37) + "...\\" + rep("b", 79)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::host::ResetHost();
        plat::host::Host().codePage = c.codePage;
        char out[kReadableNameSize];
        EXPECT_EQ(ReadableName(out, c.name.c_str()), out);
        EXPECT_EQ(std::string(out), c.shown);
        EXPECT_LE(strlen(out), 120u);
    }
    plat::host::ResetHost();
}

class PathTest : public ExtractTest {};

// Under code page 932: 表/ソ (a file whose name and folder both end in the byte
// 0x5C) and 十/ (a folder entry). Nothing is made of half a character.
TEST_F(PathTest, DoubleByteNamesEndingInTheSeparatorByte) {
    host().codePage = 932;
    EXPECT_EQ(Run(ztest::Zip({{.name = "\x95\x5C/\x83\x5C", .data = "so"}, {.name = "\x8F\x5C/"}})), 0);
    EXPECT_TRUE(host().boxes.empty()) << LastBox();
    auto tree = Tree();
    tree.erase("/c/SETUP.EXE");
    std::map<std::string, std::string> expected = {
        {"/c", "<dir>"},
        {"/c/out", "<dir>"},
        {"/c/out/in", "<dir>"},
        {"/c/out/in/\x95\x5C", "<dir>"},
        {"/c/out/in/\x95\x5C/\x83\x5C", "so"},
        {"/c/out/in/\x8F\x5C", "<dir>"},
    };
    EXPECT_EQ(tree, expected);
}

TEST_F(PathTest, TargetPathJoinsFolderAndName) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\Out", "docs/a.txt", "C:\\Out\\docs\\a.txt"},
        {"C:\\Out\\", "/docs/a.txt", "C:\\Out\\docs\\a.txt"},
        {"C:\\Out/", "\\a.txt", "C:\\Out\\a.txt"},
        // Without a target folder the leading separator is still dropped,
        // so the name stays relative to the current folder.
        {"", "/a/b.txt", "a\\b.txt"},
        {"C:\\", "/a.txt", "C:\\a.txt"},
        {"\\\\srv\\share\\out", "\\a.txt", "\\\\srv\\share\\out\\a.txt"},
        {"\\\\srv\\share\\", "/a.txt", "\\\\srv\\share\\a.txt"},
    };
    for (const Case& c : cases) {
        strcpy(rs.settings.targetFolder, c.folder);
        strcpy(rs.entry.storedName, c.name);
        EXPECT_EQ(BuildTargetPath(rs, IDS_CANT_CREATE_FILE), 1);
        EXPECT_STREQ(rs.entry.targetPath, c.path) << c.folder << " + " << c.name;
    }
}

TEST_F(PathTest, FoldersAreCreatedAlongThePathSteppingOverEmptyComponents) {
    EXPECT_EQ(Run(ztest::Zip({{.name = "a/b/c.txt", .data = "c"},
                              {.name = "x//y.txt", .data = "y"},
                              {.name = "f//g/"},
                              {.name = "/lead/"}})),
              0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\a\\b\\c.txt"), "c");
    EXPECT_EQ(ReadFile("C:\\out\\in\\x\\y.txt"), "y");
    EXPECT_TRUE(IsFolder("C:\\out\\in\\f\\g"));
    EXPECT_TRUE(IsFolder("C:\\out\\in\\lead"));
    EXPECT_TRUE(host().boxes.empty());
}

// A run probes only the folders past the one it made sure of last. Folders
// whose names begin alike are folders of their own, in ANSI and in wide
// names: each file lands in its own folder, whatever came before it.
TEST_F(PathTest, EachFileLandsInItsOwnFolderWhateverFolderCameBefore) {
    constexpr uint16_t kUtf8 = 0x800;
    for (uint16_t flags : {uint16_t(0), kUtf8}) {
        SCOPED_TRACE(flags ? "wide names" : "ANSI names");
        rs.settings.overwriteAll = 1;
        std::vector<Entry> entries;
        for (const char* name : {"a/b/1.txt", "a/bc/2.txt", "a/b/c/3.txt", "a/4.txt", "ab/5.txt", "a/b/6.txt",
                                 "7.txt", "a/b/c/d/8.txt", "a/b/9.txt", "a/e/"})
            entries.push_back({.name = name, .data = name[strlen(name) - 1] == '/' ? "" : name, .flags = flags});
        EXPECT_EQ(Run(ztest::Zip(entries)), 0);
        EXPECT_TRUE(host().boxes.empty()) << LastBox();
        auto tree = Tree();
        std::map<std::string, std::string> in;
        for (const auto& [path, data] : tree)
            if (path.rfind("/c/out/in/", 0) == 0) in[path.substr(10)] = data;
        std::map<std::string, std::string> expected = {
            {"a", "<dir>"}, {"a/b", "<dir>"}, {"a/bc", "<dir>"}, {"a/b/c", "<dir>"}, {"ab", "<dir>"},
            {"a/b/c/d", "<dir>"}, {"a/e", "<dir>"},
            {"a/b/1.txt", "a/b/1.txt"}, {"a/bc/2.txt", "a/bc/2.txt"}, {"a/b/c/3.txt", "a/b/c/3.txt"},
            {"a/4.txt", "a/4.txt"}, {"ab/5.txt", "ab/5.txt"}, {"a/b/6.txt", "a/b/6.txt"}, {"7.txt", "7.txt"},
            {"a/b/c/d/8.txt", "a/b/c/d/8.txt"}, {"a/b/9.txt", "a/b/9.txt"}};
        EXPECT_EQ(in, expected);
        ASSERT_EQ(system(("rm -rf '" + HostOf("C:\\out") + "'").c_str()), 0);
    }
}

// What a run found or made is not taken for granted later: a second run, or
// the rest of a run after a question (the user may have removed the folder
// meanwhile), makes the folder again.
TEST_F(PathTest, FoldersRemovedBetweenRunsOrDuringAQuestionAreMadeAgain) {
    EXPECT_EQ(Run(ztest::Zip({{.name = "d/1.txt", .data = "one"}})), 0);
    ASSERT_EQ(system(("rm -rf '" + HostOf("C:\\out") + "'").c_str()), 0);
    EXPECT_EQ(Run(ztest::Zip({{.name = "d/1.txt", .data = "one"}, {.name = "d/2.txt", .data = "two"}})), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\d\\2.txt"), "two");

    std::string folder = HostOf("C:\\out\\in\\d");
    host().answer = [folder](const std::string&, const std::string&, uint32_t) {
        EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
        return plat::kIdNo;
    };
    EXPECT_EQ(Run(ztest::Zip({{.name = "d/1.txt", .data = "new"}, {.name = "d/3.txt", .data = "three"}})), 0);
    ASSERT_EQ(host().boxes.size(), 1u);
    EXPECT_EQ(ReadFile("C:\\out\\in\\d\\3.txt"), "three");
    EXPECT_FALSE(Exists("C:\\out\\in\\d\\1.txt"));
}

// Folder entries and files whose names start with a separator land inside
// the target folder, whatever form it has: empty (the current folder),
// relative, a drive root or a folder on a drive. An empty target once kept
// the separator of a folder entry and made the folder at the root.
TEST_F(PathTest, LeadingSeparatorsStayInsideEveryTarget) {
    ASSERT_EQ(mkdir(HostOf("C:\\cwd").c_str(), 0755), 0);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(HostOf("C:\\cwd").c_str()), 0);
    struct Case {
        const char* target;
        const char* landsIn;  // the Windows folder the entries must appear in
    } cases[] = {
        {"", "C:\\cwd\\"},
        {"rel", "C:\\cwd\\rel\\"},
        {"C:\\", "C:\\"},
        {"C:\\out\\in", "C:\\out\\in\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        strcpy(rs.settings.targetFolder, c.target);
        rs.settings.overwriteAll = 1;
        EXPECT_EQ(Run(ztest::Zip({{.name = "/korvel-slip-a/"},
                                  {.name = "\\korvel-slip-b\\"},
                                  {.name = "/korvel-slip-c/f.txt", .data = "f"}})),
                  0);
        EXPECT_TRUE(host().boxes.empty()) << LastBox();
        std::string in = c.landsIn;
        EXPECT_TRUE(IsFolder(in + "korvel-slip-a"));
        EXPECT_TRUE(IsFolder(in + "korvel-slip-b"));
        EXPECT_EQ(ReadFile(in + "korvel-slip-c\\f.txt"), "f");
        for (const char* outside : {"/korvel-slip-a", "/korvel-slip-b", "/korvel-slip-c"}) {
            struct stat st;
            EXPECT_NE(stat(outside, &st), 0) << outside;
            rmdir(outside);
        }
    }
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(PathTest, FolderFailures) {
    struct Case {
        const char* what;
        const char* target;
        std::string message;
    } cases[] = {
        {"missing drive", "Q:\\Out", CatalogText(IDS_BAD_DRIVE, {"Q"})},
        // C:\out is a file: C:\out\in cannot be made below it.
        {"file in the way", "C:\\out\\in", CatalogText(IDS_CANT_CREATE_FOLDER, {"C:\\out\\in"})},
    };
    WriteFile("C:\\out", "a file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strcpy(rs.settings.targetFolder, c.target);
        EXPECT_EQ(Run(ztest::Zip({{.name = "a.txt", .data = "a"}})), 2);
        EXPECT_EQ(LastBox(), c.message);
    }
}

TEST_F(PathTest, TargetPathsLongerThan260AreRefused) {
    // A target folder of 159 characters, a separator, and a name of 100
    // characters: 260 in all.
    std::string f(49, 'f');
    std::string target = "C:\\out\\in\\" + f + "\\" + f + "\\" + f;
    ASSERT_EQ(target.size(), 159u);
    strcpy(rs.settings.targetFolder, target.c_str());
    std::string fits = std::string(49, 'g') + "/" + std::string(50, 'n');
    EXPECT_EQ(Run(ztest::Zip({{.name = fits, .data = "fits"}})), 0);
    EXPECT_EQ(ReadFile(target + "\\" + fits), "fits");

    auto before = Tree();
    before.erase("/c/SETUP.EXE");
    struct Case {
        const char* what;
        std::string name;
        std::string message;
    } cases[] = {
        // Shown shortened to 120 characters: the start, "...", the last component.
        {"file", fits + "x", CatalogText(IDS_CANT_CREATE_FILE, {target.substr(0, 65) + "...\\" + std::string(50, 'n') + "x"})},
        {"folder", fits + "x/",
         CatalogText(IDS_CANT_CREATE_FOLDER, {target.substr(0, 64) + "...\\" + std::string(50, 'n') + "x\\"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(ztest::Zip({{.name = c.name, .data = ""}})), 2);
        EXPECT_EQ(LastBox(), c.message);
        auto after = Tree();
        after.erase("/c/SETUP.EXE");
        EXPECT_EQ(after, before);
    }
}

// Every entry name that would land outside C:\out\in is refused, names the
// entry, and nothing at all is written outside the target folder, before or
// after the refused entry.
TEST_F(PathTest, NamesReachingOutsideTheTargetAreRefused) {
    const char* evil[] = {
        "../x.txt",       "..\\x.txt",          "a/../../x.txt",   "a\\..\\..\\x.txt", "../../../../x.txt",
        "C:x.txt",        "C:\\x.txt",          "c:/x.txt",        "Q:x.txt",          "\\\\server\\share\\x.txt",
        "//x.txt",        "\\/x.txt",           "//server/x.txt",  "ok/..",            "..",
        "a/b/../../../x", "a/.. /x.txt",        "a/. ./x.txt",     "x.txt:stream",     "../evil/",
        "a/../../evil/",  "\\\\server\\share\\", "C:/evil/",        "..\\",
    };
    for (const char* name : evil) {
        SCOPED_TRACE(name);
        host().boxes.clear();
        rs.settings.overwriteAll = 1;
        auto before = Tree();
        before.erase("/c/SETUP.EXE");
        int r = Run(ztest::Zip({{.name = "first.txt", .data = "1"}, {.name = name, .data = "evil"},
                                {.name = "later.txt", .data = "3"}}));
        EXPECT_EQ(r, 2);
        ASSERT_EQ(host().boxes.size(), 1u);
        EXPECT_EQ(host().boxes[0].text, CatalogText(IDS_UNSAFE_NAME, {name}));
        EXPECT_EQ(host().boxes[0].type, plat::kMbIconError);
        auto after = Tree();
        after.erase("/c/SETUP.EXE");
        // Only the entry before the refused one was written.
        before["/c/out"] = "<dir>";
        before["/c/out/in"] = "<dir>";
        before["/c/out/in/first.txt"] = "1";
        EXPECT_EQ(after, before);
        struct stat st;
        EXPECT_NE(stat("/server", &st), 0);
        EXPECT_NE(stat("/x.txt", &st), 0);
    }
}

TEST_F(PathTest, OddButHarmlessNamesStayInside) {
    const char* names[] = {"/abs.txt", "\\abs2.txt", "..a/b..", "a/./c.txt", "a..b/.x"};
    std::vector<Entry> entries;
    for (const char* n : names) entries.push_back({.name = n, .data = n});
    EXPECT_EQ(Run(ztest::Zip(entries)), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\abs.txt"), "/abs.txt");
    EXPECT_EQ(ReadFile("C:\\out\\in\\abs2.txt"), "\\abs2.txt");
    EXPECT_EQ(ReadFile("C:\\out\\in\\..a\\b.."), "..a/b..");
    EXPECT_EQ(ReadFile("C:\\out\\in\\a\\c.txt"), "a/./c.txt");
    EXPECT_EQ(ReadFile("C:\\out\\in\\a..b\\.x"), "a..b/.x");
    for (const auto& [path, content] : Tree()) EXPECT_TRUE(path == "/c" || path.rfind("/c/", 0) == 0) << path;
}

}  // namespace
