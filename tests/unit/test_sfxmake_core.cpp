// Finished files made by sfxmake, read by the extractor's own core on the
// host: the self check passes (with and without the PE headers), the entry
// point matches, and the run writes exactly the tree that was packed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "extract/extract.h"
#include "startup/init.h"
#include "base/report.h"
#include "support/extract_fixture.h"

namespace {

class SfxmakeCore : public ExtractTest {
protected:
    // Packs a small tree with sfxmake into C:\SETUP.EXE and takes its
    // configuration block as the one in force.
    // streamed: true packs the tree with Info-ZIP zip writing to a pipe
    // (flag bit 3, descriptors) and gives sfxmake that archive.
    void BuildFinished(const std::string& options, const std::string& streamedZipOptions = "") {
        std::string src = root + "/src";
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((src + "/sub dir").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((src + "/empty").c_str(), 0755), 0);
        std::ofstream(src + "/a.txt", std::ios::binary) << "hello\r\n";
        std::ofstream(src + "/zero.bin", std::ios::binary) << "";
        std::string big;
        for (int i = 0; i < 70000; ++i) big += char('a' + i * 7 % 26);
        std::ofstream(src + "/sub dir/big.txt", std::ios::binary) << big;
        std::string input = src;
        if (!streamedZipOptions.empty()) {
            input = root + "/streamed.zip";
            std::string zip = "cd '" + src + "' && zip -qr " + streamedZipOptions + " - . | cat > '" + input + "'";
            ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
        }
        std::string cmd = std::string(KORVEL_BINARY_DIR) + "/sfxmake build -o '" + HostOf("C:\\SETUP.EXE") + "' " +
                          options + " '" + input + "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(HostOf("C:\\SETUP.EXE"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t at = bytes.find(std::string(reinterpret_cast<const char*>(kSfxSignature), 8));
        ASSERT_NE(at, std::string::npos);
        std::memcpy(&cfg, bytes.data() + at, sizeof cfg);
    }

    void ExpectSelfCheckAndRun() {
        rs.archive.file = plat::OpenFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
        ASSERT_GT(rs.archive.file, 0);
        int code = RunRecoverable([&] {
            if (cfg.stubCrc) CheckSelfCrc(rs, cfg.firstRecordOffset, cfg.stubCrc, cfg.sfxSignature);
        });
        if (code != 0) FAIL() << "self check refused the file: " << ::testing::PrintToString(BoxTexts());
        EXPECT_TRUE(CheckEntryPoint(rs));
        EXPECT_EQ(ExtractAll(rs), 0) << ::testing::PrintToString(BoxTexts());
        EXPECT_EQ(rs.progress.filesProcessed, 3u);
        auto tree = Tree();
        EXPECT_EQ(tree["/c/out/in/a.txt"], "hello\r\n");
        EXPECT_EQ(tree["/c/out/in/zero.bin"], "");
        EXPECT_EQ(tree["/c/out/in/empty"], "<dir>");
        EXPECT_EQ(tree["/c/out/in/sub dir/big.txt"].size(), 70000u);
    }
};

TEST_F(SfxmakeCore, WholeFileChecked) {
    BuildFinished("");
    ExpectSelfCheckAndRun();
}

TEST_F(SfxmakeCore, PeHeadersSkippedAndPassword) {
    BuildFinished("--crc-skip-pe-headers --password 'open sesame'");
    ASSERT_TRUE(cfg.sfxFlags & SFX_CRC_SKIPS_PE_HEADERS);
    ASSERT_TRUE(cfg.sfxFlags & SFX_ASK_PASSWORD);
    static char pw[] = "open sesame";
    rs.settings.password = pw;
    ExpectSelfCheckAndRun();
}

TEST_F(SfxmakeCore, StreamedEncryptedArchive) {
    BuildFinished("", "-P pw");
    static char pw[] = "pw";
    rs.settings.password = pw;
    ExpectSelfCheckAndRun();
}

}  // namespace
