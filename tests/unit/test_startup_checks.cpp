// Start-up initialisation on fake finished files: header strings, message
// catalogue, self CRC, end-record probe, entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/buffers.h"
#include "extract/entry_io.h"
#include "platform/host/host_script.h"
#include "base/catalog.h"
#include "startup/init.h"
#include "base/report.h"
#include "startup/winmain.h"
#include "support/catalog_text.h"
#include "support/decode_support.h"
#include "support/pe_sign.h"
#include "support/startup_fake_sfx.h"
#include "support/startup_pending.h"

namespace {

using namespace startup_test;
using plat::host::Host;

const std::string kHeaderCorrupt =
    "Korvel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const std::string kDamaged = CatalogText(IDS_DAMAGED);

class StartupFile : public ::testing::Test {
protected:
    void SetUp() override { plat::host::ResetHost(); }
    void TearDown() override {
        if (rs) FreeRunState(*rs);
    }
    // Installs the fake file and runs InitExtractor on it; returns the abort
    // code (0 when InitExtractor returned).
    int Init(FakeSfx& fake) { return InitOn(fake.Build(), fake.cfg); }
    // Between the cases of a table: the last case's state and boxes gone,
    // and a new fake file with these flags.
    FakeSfx NextCase(uint32_t flags = 0) {
        if (rs) FreeRunState(*rs);
        Host().boxes.clear();
        FakeSfx fake;
        fake.cfg.sfxFlags = flags;
        return fake;
    }
    int InitOn(const std::vector<uint8_t>& bytes, const SfxConfig& cfg) {
        config = cfg;
        drive.Install(bytes);
        rs = NewRunState(&config);
        strcpy(rs->archive.selfPath, "C:\\SETUP.EXE");
        return RunRecoverable([&] { InitExtractor(*rs); });
    }
    void ExpectOneBox(const std::string& text) {
        ASSERT_EQ(Host().boxes.size(), 1u);
        EXPECT_EQ(Host().boxes[0].text, text);
        EXPECT_EQ(Host().boxes[0].caption, "Korvel Self-Extractor");
        EXPECT_EQ(Host().boxes[0].type, plat::kMbIconError);
    }
    FakeDrive drive;
    SfxConfig config{};
    std::unique_ptr<RunState> rs;
};

TEST_F(StartupFile, SignaturesAreAssembled) {
    FakeSfx fake;
    ASSERT_EQ(Init(fake), 0);
    EXPECT_EQ(memcmp(rs->archive.sigLocal, "PK\x03\x04", 5), 0);
    EXPECT_EQ(memcmp(rs->archive.sigCentral, "PK\x01\x02", 5), 0);
    EXPECT_EQ(memcmp(rs->archive.sigEnd, "PK\x05\x06", 5), 0);
    EXPECT_EQ(memcmp(rs->archive.sigDescriptor, "PK\x07\x08", 5), 0);
    EXPECT_EQ(memcmp(rs->archive.sigSpan, "PK00", 5), 0);
    EXPECT_NE(rs->archive.file, 0);
    EXPECT_TRUE(Host().boxes.empty());
}

TEST_F(StartupFile, HeaderStrings) {
    const std::string s513(513, 'm'), s64(64, 't'), s511(511, 'i');
    struct Case {
        const char* name;
        std::string area;
        uint32_t flags;
        std::string folder, message, title, info;
        bool hasMessage;
    } cases[] = {
        {"example", std::string("\0\0\0\0Packed 1998-06-14 (c)\0", 27), 0, "", "", "", "Packed 1998-06-14 (c)", false},
        {"five NULs", std::string(5, '\0'), SFX_CUSTOM_TITLE, "", "", "", "", false},
        {"all five", std::string("C:\\out\0rsv\0Hello\0My Title\0Info\0", 31), SFX_CUSTOM_TITLE,
         "C:\\out", "Hello", "My Title", "Info", true},
        {"title without the flag", std::string("\0\0\0My Title\0Info\0", 17), 0, "", "", "", "Info", false},
        {"capacities fit", std::string("\0\0", 2) + s513 + '\0' + s64 + '\0' + s511 + '\0', SFX_CUSTOM_TITLE,
         "", s513, s64, s511, true},
        {"area ends early", std::string("C:\\out\0rsv\0Hel", 14), SFX_CUSTOM_TITLE, "C:\\out", "Hel", "", "", true},
        {"empty area", "", SFX_CUSTOM_TITLE, "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (rs) FreeRunState(*rs);
        FakeSfx fake;
        fake.strings = c.area;
        fake.cfg.sfxFlags = c.flags;
        ASSERT_EQ(Init(fake), 0);
        EXPECT_EQ(std::string(rs->settings.targetFolder), c.folder);
        EXPECT_EQ(rs->texts.startupMessage != nullptr, c.hasMessage);
        if (rs->texts.startupMessage) {
            EXPECT_EQ(std::string(rs->texts.startupMessage), c.message);
        }
        EXPECT_EQ(std::string(rs->texts.title), c.title);
        EXPECT_EQ(std::string(rs->texts.infoText), c.info);
    }
}

TEST_F(StartupFile, OverlongHeaderStringsAreCutAtTheirFields) {
    FakeSfx fake;
    fake.strings = std::string(300, 'f') + '\0' + std::string(20, 'r') + '\0' + std::string(600, 'm') + '\0' +
                   std::string(100, 't') + '\0' + std::string(200, 'i') + '\0';
    fake.cfg.sfxFlags = SFX_CUSTOM_TITLE;
    ASSERT_EQ(Init(fake), 0);
    EXPECT_EQ(std::string(rs->settings.targetFolder), std::string(260, 'f'));
    EXPECT_EQ(std::string(rs->texts.startupMessage), std::string(513, 'm'));
    EXPECT_EQ(std::string(rs->texts.title), std::string(64, 't'));
    EXPECT_EQ(std::string(rs->texts.infoText), std::string(200, 'i'));
}

TEST_F(StartupFile, NoHeaderStrings) {
    FakeSfx fake;
    fake.noStrings = true;
    ASSERT_EQ(Init(fake), 0);
    EXPECT_STREQ(rs->texts.infoText, "");
    EXPECT_EQ(rs->texts.startupMessage, nullptr);
}

TEST_F(StartupFile, AreaLongerThanTheReaderIsHeaderCorrupt) {
    FakeSfx fake;
    fake.strings = std::string(1257, 'x');
    EXPECT_EQ(Init(fake), 2);
    ExpectOneBox(kHeaderCorrupt);
}

TEST_F(StartupFile, AreaBehindTheFileIsHeaderCorrupt) {
    FakeSfx fake;
    std::vector<uint8_t> bytes = fake.Build();
    bytes.resize(kStringsAt + 2);  // the area is cut short, the archive gone
    EXPECT_EQ(InitOn(bytes, fake.cfg), 2);
    ExpectOneBox(kHeaderCorrupt);
}

TEST_F(StartupFile, OwnFileNotOpened) {
    FakeSfx fake;
    config = fake.cfg;
    rs = NewRunState(&config);
    strcpy(rs->archive.selfPath, "C:\\MISSING.EXE");
    EXPECT_EQ(RunRecoverable([&] { InitExtractor(*rs); }), kAbortError);
    ExpectOneBox(kHeaderCorrupt);
}

TEST_F(StartupFile, SelfCrc) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool withCrc;
        uint32_t changeAt;  // a byte changed after the CRC was computed; 0 = none
        bool passes;
    } cases[] = {
        {"intact", 0, true, 0, true},
        {"changed code", 0, true, 0x100, false},
        {"changed header string", 0, true, kStringsAt + 1, false},
        {"no self check", 0, false, 0x100, true},
        {"PE headers skipped: DOS stub", SFX_CRC_SKIPS_PE_HEADERS, true, 0x40, true},
        {"PE headers skipped: optional header", SFX_CRC_SKIPS_PE_HEADERS, true, kLfanew + 247, true},
        {"PE headers skipped: section table", SFX_CRC_SKIPS_PE_HEADERS, true, kLfanew + 248, false},
        {"not skipped: DOS stub", 0, true, 0x40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSfx fake = NextCase(c.flags);
        fake.withStubCrc = c.withCrc;
        std::vector<uint8_t> bytes = fake.Build();
        if (c.flags & SFX_CRC_SKIPS_PE_HEADERS) {
            fake.cfg.stubCrc = RegionCrc([&] {
                std::vector<uint8_t> z = bytes;
                Put32(z, kConfigAt + 8, 0);
                return z;
            }(), kLfanew + 248, fake.cfg.firstRecordOffset);
            Put32(bytes, kConfigAt + 8, fake.cfg.stubCrc);
        }
        if (c.changeAt) bytes[c.changeAt] ^= 0x55;
        EXPECT_EQ(InitOn(bytes, fake.cfg), c.passes ? 0 : 2);
        if (!c.passes) {
            ExpectOneBox(kHeaderCorrupt);
        }
    }
}

// A signer writes the CheckSum and the certificate-table entry, both inside
// the region, and appends the table behind the archive: the check leaves out
// exactly those, and every other byte still counts.
TEST_F(StartupFile, SelfCrcOfASignedFile) {
    using petest::kCertEntryAt;
    using petest::kCheckSumAt;
    using petest::kOptionalAt;
    constexpr uint32_t kOpt = kLfanew + kOptionalAt;
    struct Case {
        const char* name;
        uint32_t flags;
        void (*change)(std::vector<uint8_t>&, uint32_t tableAt);
        bool passes;
    } cases[] = {
        {"signed", 0, [](std::vector<uint8_t>&, uint32_t) {}, true},
        {"signed again: a larger table", 0,
         [](std::vector<uint8_t>& b, uint32_t at) {
             b.resize(at);
             petest::FakeSign(b, 3000, 0x0001FF01);
         },
         true},
        {"PE headers skipped", SFX_CRC_SKIPS_PE_HEADERS, [](std::vector<uint8_t>&, uint32_t) {}, true},
        {"byte in front of the CheckSum", 0,
         [](std::vector<uint8_t>& b, uint32_t) { b[kOpt + kCheckSumAt - 1] ^= 1; }, false},
        {"byte behind the CheckSum", 0,
         [](std::vector<uint8_t>& b, uint32_t) { b[kOpt + kCheckSumAt + 4] ^= 1; }, false},
        {"byte in front of the entry", 0,
         [](std::vector<uint8_t>& b, uint32_t) { b[kOpt + kCertEntryAt - 1] ^= 1; }, false},
        {"byte behind the entry", 0,
         [](std::vector<uint8_t>& b, uint32_t) { b[kOpt + kCertEntryAt + 8] ^= 1; }, false},
        {"header string", 0, [](std::vector<uint8_t>& b, uint32_t) { b[kStringsAt + 5] ^= 1; }, false},
        // The table is taken only where a signer appends it: behind the
        // region, 8-byte aligned, ending at the file's end. An entry naming
        // the header strings or the zero padding would hide any change
        // there, whatever those bytes hold.
        {"entry pointing at the header strings", 0,
         [](std::vector<uint8_t>& b, uint32_t) { petest::SetCertEntry(b, kStringsAt, 16); }, false},
        {"entry pointing at zeros inside the region", 0,
         [](std::vector<uint8_t>& b, uint32_t) { petest::SetCertEntry(b, kLfanew - 16, 8); }, false},
        {"entry far beyond the file", 0,
         [](std::vector<uint8_t>& b, uint32_t) { petest::SetCertEntry(b, 0xFFFFFFF0u, 0x100); }, false},
        {"entry at the region's last bytes, size wrapping", 0,
         [](std::vector<uint8_t>& b, uint32_t) { petest::SetCertEntry(b, kStringsAt + 21, 0xFFFFFFFFu); }, false},
        {"table ending in front of the file's end", 0,
         [](std::vector<uint8_t>& b, uint32_t at) { petest::SetCertEntry(b, at, uint32_t(b.size() - at - 8)); },
         false},
        {"table behind a byte appended after signing", 0,
         [](std::vector<uint8_t>& b, uint32_t at) {
             b.push_back(0);
             petest::SetCertEntry(b, at, uint32_t(b.size() - at));
         },
         true},
        {"table starting off the 8-byte grid", 0,
         [](std::vector<uint8_t>& b, uint32_t at) { petest::SetCertEntry(b, at + 1, uint32_t(b.size() - at - 1)); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSfx fake = NextCase(c.flags);
        std::vector<uint8_t> bytes = fake.Build();
        uint32_t start = (c.flags & SFX_CRC_SKIPS_PE_HEADERS) ? kLfanew + 248 : 0;
        fake.cfg.stubCrc = RegionCrc(bytes, start, fake.cfg.firstRecordOffset);
        Put32(bytes, kConfigAt + 8, fake.cfg.stubCrc);
        uint32_t tableAt = petest::FakeSign(bytes, 1432);
        c.change(bytes, tableAt);
        EXPECT_EQ(InitOn(bytes, fake.cfg), c.passes ? 0 : 2);
        if (!c.passes) ExpectOneBox(kHeaderCorrupt);
    }
}

// Without a certificate-table entry the region counts as it stands: a
// CheckSum written into an unsigned file is a changed byte.
TEST_F(StartupFile, SelfCrcOfAnUnsignedFileCoversTheCheckSum) {
    FakeSfx fake;
    fake.withStubCrc = true;
    std::vector<uint8_t> bytes = fake.Build();
    Put32(bytes, kLfanew + petest::kOptionalAt + petest::kCheckSumAt, 0x0001E98F);
    EXPECT_EQ(InitOn(bytes, fake.cfg), 2);
    ExpectOneBox(kHeaderCorrupt);
}

// The block's signature stands once in the bytes the self check covers. A
// second copy there (another block put into zero padding, in front of the
// real one or behind it) is header corrupt, although the CRC matches
// whichever copy's field a reader takes as zero: every field is zero in the
// file and stubCrc comes from the block in memory. Copies wholly or partly
// behind the region (in the archive) are its data.
TEST_F(StartupFile, SelfCrcRefusesASecondSignatureInTheRegion) {
    struct Case {
        const char* name;
        bool copy;
        bool fromEnd;     // the copy's place counts from the region's end, else from its start
        int32_t offset;
        bool passes;
    } cases[] = {
        {"the block alone", false, false, 0, true},
        {"a copy in front of the block", true, false, 0x100, false},
        {"a copy right behind the block", true, false, int32_t(kConfigAt + sizeof(SfxConfig)), false},
        {"a copy ending at the region's end", true, true, -8, false},
        {"a copy across the region's end", true, true, -4, true},
        {"a copy behind the region", true, true, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSfx fake = NextCase();
        std::vector<uint8_t> bytes = fake.Build();
        uint32_t end = fake.cfg.firstRecordOffset;
        // A copy at the region's end covers the end record: not probed here.
        fake.cfg.endRecordOffset = 0;
        if (c.copy) memcpy(&bytes[size_t(int64_t(c.fromEnd ? end : 0) + c.offset)], kSfxSignature, 8);
        fake.cfg.stubCrc = RegionCrc(bytes, 0, end);
        EXPECT_EQ(InitOn(bytes, fake.cfg), c.passes ? 0 : 2);
        if (c.passes) {
            EXPECT_TRUE(Host().boxes.empty());
        } else {
            ExpectOneBox(kHeaderCorrupt);
        }
    }
}

TEST_F(StartupFile, SelfCrcRegionTooShortForTheSignature) {
    FakeSfx fake;
    fake.withStubCrc = true;
    std::vector<uint8_t> bytes = fake.Build();
    fake.cfg.firstRecordOffset = 7;
    fake.cfg.headerStringsOffset = 0;
    EXPECT_EQ(InitOn(bytes, fake.cfg), 2);
    ExpectOneBox(kHeaderCorrupt);
}

// The region's length comes from the file: one reaching past the file's end
// is refused before a block of that size is allocated.
TEST_F(StartupFile, SelfCrcRegionBeyondTheFileIsRefusedBeforeAllocating) {
    FakeSfx fake;
    fake.withStubCrc = true;
    std::vector<uint8_t> bytes = fake.Build();
    for (uint32_t offset : {uint32_t(bytes.size() + 1), 0x7FFFFFFFu, 0x80000000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(offset);
        NextCase();
        Host().largestAlloc = 0;
        SfxConfig cfg = fake.cfg;
        cfg.firstRecordOffset = offset;
        cfg.headerStringsOffset = 0;
        EXPECT_EQ(InitOn(bytes, cfg), 2);
        ExpectOneBox(kHeaderCorrupt);
        EXPECT_LE(Host().largestAlloc, bytes.size());
    }
}

TEST_F(StartupFile, EndRecordProbe) {
    struct Case {
        const char* name;
        int cut;            // bytes cut off the file's end
        uint32_t endAt;     // endRecordOffset override; ~0u = as built
        uint32_t flags;
        bool passes;
    } cases[] = {
        {"present", 0, ~0u, 0, true},
        {"cut short", 20, ~0u, 0, false},
        {"wrong place", 0, kStringsAt, 0, false},
        {"behind the file", 0, 0x7FFFFFF0, 0, false},
        {"beyond 2 GiB", 0, 0xFFFFFFF0, 0, false},
        {"no probe asked", 22, 0, 0, true},
        {"spanned: no probe", 22, ~0u, SFX_SPANNED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSfx fake = NextCase(c.flags);
        std::vector<uint8_t> bytes = fake.Build();
        bytes.resize(bytes.size() - c.cut);
        if (c.endAt != ~0u) fake.cfg.endRecordOffset = c.endAt;
        EXPECT_EQ(InitOn(bytes, fake.cfg), c.passes ? 0 : 2);
        if (!c.passes) {
            ExpectOneBox(kDamaged);
        }
    }
}

TEST_F(StartupFile, SpannedSetAsksForDiskOneBeforeTheStrings) {
    FakeSfx fake;
    fake.cfg.sfxFlags = SFX_SPANNED | SFX_EXE_VOLUMES;
    ASSERT_EQ(Init(fake), 0);
    EXPECT_EQ(rs->archive.spanned, 1u);
    EXPECT_EQ(rs->archive.exeVolumes, 1u);
    std::vector<std::string> requests;
    for (const std::string& e : Host().events)
        if (e.rfind("RequestVolume", 0) == 0) requests.push_back(e);
    EXPECT_EQ(requests, (std::vector<std::string>{"RequestVolume 1 1", "RequestVolume 1 1"}));
}

TEST_F(StartupFile, EntryPoint) {
    FakeSfx fake;
    ASSERT_EQ(Init(fake), 0);
    EXPECT_TRUE(CheckEntryPoint(*rs));
    config.entryPoint = kEntryPoint + 1;
    EXPECT_FALSE(CheckEntryPoint(*rs));
    // PE header offset behind the file.
    std::vector<uint8_t> bytes = fake.Build();
    Put32(bytes, 60, 0x7FFFFF00);
    drive.Install(bytes);
    config.entryPoint = kEntryPoint;
    EXPECT_FALSE(CheckEntryPoint(*rs));
}

// ---- the message catalogue -----------------------------------------------

class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        plat::host::ResetHost();
        rs = NewRunState(&cfg);
        AllocIoBuffers(rs->io);
    }
    void TearDown() override { FreeRunState(*rs); }
    SfxConfig cfg{};
    std::unique_ptr<RunState> rs;
};

TEST_F(Catalog, Lookups) {
    LoadMessageCatalog(*rs);
    EXPECT_EQ(GetMessageText(rs->texts, IDS_INCOMPLETE), reinterpret_cast<const char*>(rs->texts.catalog));
    // Every index before the main template holds the text messages.txt
    // gives it, "" where no entry names it (23, 24, 33, ...).
    for (uint32_t id = 0; id < IDD_MAIN; ++id)
        EXPECT_EQ(GetMessageText(rs->texts, id), CatalogText(id)) << "index " << id;
    // The main template begins with its style: popup, visible, caption,
    // system menu, modal frame, with a font.
    uint32_t style;
    memcpy(&style, GetMessageText(rs->texts, IDD_MAIN), 4);
    EXPECT_EQ(style & 0x90C80000u, 0x90C80000u);
    EXPECT_EQ(style & 0xC0u, 0xC0u);  // DS_SETFONT | DS_MODALFRAME
    // Guard bytes survive a block that fits; zeros fill the rest.
    EXPECT_EQ(rs->texts.catalog[kCatalogSize - 2], 0xDE);
    EXPECT_EQ(rs->texts.catalog[kCatalogSize - 1], 0xAD);
    EXPECT_EQ(rs->texts.catalog[kCatalogSize - 3], 0);
    EXPECT_TRUE(Host().boxes.empty());
}

TEST_F(Catalog, BlockDecodingPastTheGuardBytesIsHeaderCorrupt) {
    for (size_t size : {size_t{kCatalogSize - 2}, size_t{kCatalogSize - 1}, size_t{8000}}) {
        SCOPED_TRACE(size);
        Host().boxes.clear();
        std::vector<uint8_t> block = decode_test::ZlibDeflate(std::vector<uint8_t>(size, 'x'), 9, Z_DEFAULT_STRATEGY);
        if (size == kCatalogSize - 2) {
            LoadMessageCatalogFrom(*rs, block.data(), static_cast<uint32_t>(block.size()));
            EXPECT_TRUE(Host().boxes.empty());
            plat::Free(rs->texts.catalog);
            rs->texts.catalog = nullptr;
            continue;
        }
        EXPECT_EQ(RunRecoverable([&] { LoadMessageCatalogFrom(*rs, block.data(), static_cast<uint32_t>(block.size())); }),
                  kAbortError);
        ASSERT_EQ(Host().boxes.size(), 1u);
        EXPECT_EQ(Host().boxes[0].text, kHeaderCorrupt);
        EXPECT_EQ(rs->texts.catalog, nullptr);
    }
}

TEST_F(Catalog, NoMemoryIsHeaderCorrupt) {
    Host().failAllocAt = Host().allocCount + 1;
    EXPECT_EQ(RunRecoverable([&] { LoadMessageCatalog(*rs); }), kAbortError);
    ASSERT_EQ(Host().boxes.size(), 1u);
    EXPECT_EQ(Host().boxes[0].text, kHeaderCorrupt);
}

}  // namespace

namespace {

TEST_F(Catalog, ReportsAndQuestions) {
    LoadMessageCatalog(*rs);
    strcpy(rs->archive.selfPath, "C:\\DL\\SETUP.EXE");
    EXPECT_EQ(RunRecoverable([&] { ReportReadError(*rs, kReadSignature); }), kAbortError);
    ASSERT_EQ(Host().boxes.size(), 1u);
    EXPECT_EQ(Host().boxes[0].text, CatalogText(IDS_READ_ERROR, {"C:\\DL\\SETUP.EXE"}) + " <9>");
    EXPECT_EQ(Host().boxes[0].caption, "Korvel Self-Extractor");
    EXPECT_EQ(Host().boxes[0].type, plat::kMbIconError);

    // A path as long as the field still leaves the text inside msgBuf.
    memset(rs->archive.selfPath, 'p', kPathSize - 1);
    EXPECT_EQ(RunRecoverable([&] { ReportReadError(*rs, kReadEncryptionHeader); }), kAbortError);
    EXPECT_LT(Host().boxes.back().text.size(), size_t{kMsgBufSize});

    for (int answer : {plat::kIdOk, plat::kIdCancel}) {
        Host().answer = [answer](const std::string&, const std::string&, uint32_t) { return answer; };
        EXPECT_EQ(AskOkCancel(*rs, "Insert disk"), answer == plat::kIdOk);
        EXPECT_EQ(Host().boxes.back().type, plat::kMbOkCancel);
    }
}

}  // namespace
