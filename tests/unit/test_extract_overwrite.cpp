// Overwriting an existing file: the entry is written under a temporary name
// and replaces the old file only once its checks passed, so a damaged
// entry, a wrong password or an abort leaves the old file as it was; a
// read-only, hidden or system file is replaced after Yes; a file in use asks
// Retry or Cancel; an entry named like another file's short name is refused.
// The host platform answers as Windows does (host_script.h): MoveFileEx
// refuses to replace a read-only file or one in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/abort.h"
#include "base/messages.h"
#include "platform/platform.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

using ztest::Entry;

namespace {

constexpr char kTarget[] = "C:\\out\\in\\a.txt";

class OverwriteTest : public ExtractTest {
protected:
    void SetUp() override {
        ExtractTest::SetUp();
        std::filesystem::create_directories(HostOf("C:\\out\\in"));
    }
    // The names in the target folder: an interrupted entry leaves no
    // temporary file behind.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& [path, content] : Tree())
            if (path.rfind("/c/out/in/", 0) == 0) names.push_back(path.substr(10));
        return names;
    }
    uint32_t AttributesOf(const std::string& windowsPath) const {
        uint32_t a = 0;
        EXPECT_TRUE(plat::FindPath(windowsPath.c_str(), &a, nullptr, 0));
        return a;
    }
    // Every question answered: Yes to overwrite, `retry` to Retry/Cancel
    // (called with the number of that box, from 1).
    void Answer(std::function<int(int)> retry = nullptr) {
        host().answer = [this, retry, n = 0](const std::string&, const std::string&, uint32_t type) mutable {
            if ((type & 0xF) == plat::kMbRetryCancel) return retry ? retry(++n) : plat::kIdCancel;
            return (type & 0xF) == plat::kMbYesNoCancel ? plat::kIdYes : plat::kIdOk;
        };
    }
};

TEST_F(OverwriteTest, AnEntryThatFailsLeavesTheOldFileAsItWas) {
    std::string data = "new content";
    std::string deflated = ztest::Deflate(data);
    deflated[0] = static_cast<char>(deflated[0] | 0x06);  // block type 3: not Deflate
    struct Case {
        const char* what;
        Entry e;
        int abortAtPoll;  // the user's abort at this poll; 0: none
        int code;
    } cases[] = {
        {"CRC-32 mismatch", {.name = "a.txt", .data = data, .crc = 0x12345678}, 0, kAbortError},
        {"undecodable data", {.name = "a.txt", .data = data, .method = 8, .payload = deflated}, 0, kAbortError},
        {"the user's abort", {.name = "a.txt", .data = std::string(200000, 'n')}, 1, kAbortStopped},
        {"archive cut short", {.name = "a.txt", .data = std::string(100000, 'n'), .compressedSize = 200000}, 0,
         kAbortError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(kTarget, "old content");
        Answer();
        int polls = 0;
        watcher.abort = [&] { return c.abortAtPoll && ++polls == c.abortAtPoll; };
        EXPECT_EQ(Run(ztest::Zip({c.e}, /*withCentral=*/false)), c.code);
        EXPECT_EQ(ReadFile(kTarget), "old content");
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"a.txt"});
        host().boxes.clear();
    }
}

// A traditional password that is wrong but passes the one-byte check of the
// encryption header (1 in 256 do) decrypts to garbage: the CRC-32 catches
// it, and the old file stays.
TEST_F(OverwriteTest, AWrongPasswordPassingTheHeaderCheckLeavesTheOldFile) {
    std::string zip = ztest::Zip({{.name = "a.txt", .data = "secret content", .password = "right"}});
    bool passedCheck = false;
    for (int i = 0; i < 4000 && !passedCheck; ++i) {
        std::string wrong = "wrong" + std::to_string(i);
        rs.settings.password = wrong.data();
        WriteFile(kTarget, "old content");
        rs.settings.overwriteAll = 1;
        host().boxes.clear();
        EXPECT_EQ(Run(zip), kAbortError);
        passedCheck = LastBox() != CatalogText(IDS_BAD_PASSWORD);
        EXPECT_EQ(ReadFile(kTarget), "old content");
    }
    rs.settings.password = nullptr;
    ASSERT_TRUE(passedCheck) << "no password passed the header check";
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"a.txt"});
}

TEST_F(OverwriteTest, ReadOnlyHiddenAndSystemFilesAreReplacedAfterYes) {
    struct Case {
        const char* what;
        const char* name;      // the entry's name as stored
        uint16_t flags;        // 0x800: marked UTF-8, written through the wide calls
        uint32_t attributes;
    } cases[] = {
        {"read-only", "a.txt", 0, 0x1},
        {"hidden", "a.txt", 0, 0x2},
        {"system", "a.txt", 0, 0x4},
        {"read-only and hidden", "a.txt", 0, 0x3},
        {"read-only, wide name", "\xc3\xa4.txt", 0x800, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host keeps names in UTF-8: the stored name is the file's.
        std::string target = std::string("C:\\out\\in\\") + c.name;
        WriteFile(target, "old content");
        host().attributes[HostOf(target)] = c.attributes;
        Answer();
        EXPECT_EQ(Run(ztest::Zip({{.name = c.name, .data = "new content", .flags = c.flags}})), 0);
        EXPECT_EQ(ReadFile(target), "new content");
        // The new file has the normal attributes every written file has.
        EXPECT_EQ(AttributesOf(target) & 0x7, 0u);
        ASSERT_EQ(host().boxes.size(), 1u);  // the overwrite question only
        host().boxes.clear();
        std::filesystem::remove(HostOf(target));
    }
}

TEST_F(OverwriteTest, AFileInUseAsksRetryOrCancel) {
    WriteFile(kTarget, "old content");
    host().inUse.insert(HostOf(kTarget));
    host().attributes[HostOf(kTarget)] = 0x1;
    std::string asked = CatalogText(IDS_FILE_IN_USE, {kTarget});

    // Cancel: the run ends as a cancel does; the old file, its attributes
    // and no temporary file are left.
    Answer([](int) { return plat::kIdCancel; });
    EXPECT_EQ(Run(ztest::Zip({{.name = "a.txt", .data = "new content"}})), kAbortCancelled);
    ASSERT_EQ(host().boxes.size(), 2u);
    EXPECT_EQ(host().boxes[1].text, asked);
    EXPECT_EQ(host().boxes[1].type & 0xF, plat::kMbRetryCancel);
    EXPECT_EQ(ReadFile(kTarget), "old content");
    EXPECT_EQ(AttributesOf(kTarget), 0x1u);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"a.txt"});

    // Retry while the program still runs asks again; once it has ended,
    // Retry replaces the file and the run goes on.
    host().boxes.clear();
    Answer([this](int n) {
        if (n == 2) host().inUse.clear();
        return plat::kIdRetry;
    });
    EXPECT_EQ(Run(ztest::Zip({{.name = "a.txt", .data = "new content"}, {.name = "b.txt", .data = "b"}})), 0);
    ASSERT_EQ(host().boxes.size(), 3u);
    EXPECT_EQ(host().boxes[1].text, asked);
    EXPECT_EQ(host().boxes[2].text, asked);
    EXPECT_EQ(ReadFile(kTarget), "new content");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// LONGFI~1.TXT is the short name of longfilename.txt: an entry of that name
// would be asked about, and written over, that other file.
TEST_F(OverwriteTest, AnEntryNamedLikeAnotherFilesShortNameIsRefused) {
    const std::string longName = "C:\\out\\in\\longfilename.txt";
    struct Case {
        const char* what;
        const char* name;
        uint16_t flags;
        bool overwriteAll;
    } cases[] = {
        {"asked", "LONGFI~1.TXT", 0, false},
        {"overwrite ticked", "LONGFI~1.TXT", 0, true},
        {"marked UTF-8", "LONGFI~1.TXT", 0x800, true},
        {"lower case", "longfi~1.txt", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(longName, "precious");
        std::string alias = std::string("C:\\out\\in\\") + c.name;
        host().shortNames = {{HostOf(alias), HostOf(longName)}};
        rs.settings.overwriteAll = c.overwriteAll;
        Answer();
        host().boxes.clear();
        EXPECT_EQ(Run(ztest::Zip({{.name = c.name, .data = "new content", .flags = c.flags}})), kAbortError);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_SHORT_NAME, {alias})});
        EXPECT_EQ(ReadFile(longName), "precious");
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"longfilename.txt"});
    }

    // A name with a '~' that is the file's own is written over as any other.
    host().shortNames.clear();
    WriteFile("C:\\out\\in\\notes~1.txt", "old");
    rs.settings.overwriteAll = true;
    EXPECT_EQ(Run(ztest::Zip({{.name = "notes~1.txt", .data = "new"}})), 0);
    EXPECT_EQ(ReadFile("C:\\out\\in\\notes~1.txt"), "new");
}

}  // namespace
