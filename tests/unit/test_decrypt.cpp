// Traditional decryption: entries that Info-ZIP zip and 7-Zip encrypt pass
// the password check and decrypt through the byte source to their bytes; a
// wrong password is refused.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/buffers.h"
#include "extract/entry_io.h"
#include "extract/password_check.h"
#include "platform/host/host_script.h"
#include "base/report.h"
#include "support/catalog_text.h"
#include "support/decode_support.h"
#include "support/decode_volume_stub.h"

using namespace decode_test;

namespace {

struct Tool {
    const char* name;
    const char* command;  // run in the scratch folder; makes out.zip from a.txt and b.bin
};

const Tool kTools[] = {
    {"zip", "zip -q -P s3cret out.zip a.txt b.bin e.txt"},
    {"zip_descriptor", "zip -q -P s3cret - a.txt b.bin e.txt > out.zip"},
    {"zip_stored", "zip -q -0 -P s3cret out.zip a.txt b.bin e.txt"},
    {"7zip_deflate", "7zz a -tzip -mem=ZipCrypto -ps3cret out.zip a.txt b.bin e.txt > /dev/null"},
    {"7zip_stored", "7zz a -tzip -mx=0 -mem=ZipCrypto -ps3cret out.zip a.txt b.bin e.txt > /dev/null"},
};

// Runs the password check and the file-mode decoding of one entry.
struct Outcome {
    int accepted;
    Bytes out;
    uint32_t crc;
};

Outcome Extract(DecoderFixture& f, const Bytes& zip, const ZipEntry& e, const char* password) {
    RunState& rs = f.rs;
    std::string arc = f.Path("arc.zip");
    WriteFileBytes(arc, zip);
    rs.entry.header = e.header;
    rs.entry.inputLeft = e.header.compressedSize;
    rs.entry.hasDataDescriptor = (e.header.flags & 8) ? 1 : 0;
    rs.entry.encrypted = e.header.flags & 1;
    std::string pw = password ? password : "";
    rs.settings.password = password ? pw.data() : nullptr;
    rs.archive.file = plat::OpenFile(arc.c_str(), plat::kOpenReadDenyWrite);
    plat::SeekFile(rs.archive.file, static_cast<int64_t>(e.dataOffset), plat::kSeekSet);
    Outcome o{CheckPassword(rs), {}, 0};
    rs.settings.password = nullptr;
    if (!o.accepted) {
        plat::CloseFile(rs.archive.file);
        rs.archive.file = 0;
        return o;
    }
    // Decode from where the check left the file, through the byte source.
    std::string out = f.Path("entry.out");
    std::remove(out.c_str());  // output files are made new: the last entry's goes
    rs.entry.outputFile = plat::CreateNewFile(out.c_str(), false);
    // A wrong password let through decodes noise, which may run past the
    // declared size and end the decoding: the CRC-32 so far says it is wrong.
    FileResult r;
    DecodeIntoFile(f, out, e.header.method, r);
    o.crc = r.crc;
    o.out = r.out;
    return o;
}

TEST(Decrypt, EntriesOfRealToolsDecrypt) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        DecoderFixture f;
        Bytes a = TextData(70000, 8), b = BinaryData(9000, 3), e;
        WriteFileBytes(f.Path("a.txt"), a);
        WriteFileBytes(f.Path("b.bin"), b);
        WriteFileBytes(f.Path("e.txt"), e);
        ASSERT_EQ(RunCommand("cd '" + f.dir + "' && " + tool.command), 0);
        Bytes zip = ReadFileBytes(f.Path("out.zip"));
        std::vector<ZipEntry> entries = ReadZip(zip);
        ASSERT_EQ(entries.size(), 3u);
        int refused = 0;
        for (const ZipEntry& entry : entries) {
            SCOPED_TRACE(entry.name);
            const Bytes& want = entry.name == "a.txt" ? a : entry.name == "b.bin" ? b : e;
            if (!(entry.header.flags & 1)) {
                // Some tools leave an empty file unencrypted.
                EXPECT_TRUE(want.empty());
                continue;
            }
            Outcome ok = Extract(f, zip, entry, "s3cret");
            EXPECT_EQ(ok.accepted, 1);
            EXPECT_EQ(ok.out, want);
            EXPECT_EQ(ok.crc, entry.centralCrc);
            // A wrong password: refused, or (1 in 256) accepted and then
            // caught by the CRC-32.
            Outcome bad = Extract(f, zip, entry, "secret");
            if (bad.accepted) {
                // An empty entry has no data that could show the wrong keys:
                // its CRC-32 is that of nothing, whatever the password.
                if (!want.empty()) {
                    EXPECT_NE(bad.crc, entry.centralCrc);
                }
            } else {
                ++refused;
            }
            EXPECT_EQ(Extract(f, zip, entry, nullptr).accepted, 0);
        }
        EXPECT_GT(refused, 0);
        if (std::string(tool.name) == "zip_descriptor") {
            EXPECT_TRUE(entries[0].header.flags & 8);
        }
    }
}

TEST(Decrypt, KeyScheduleRoundTrips) {
    // Bytes encrypted with the same key schedule decrypt to the same bytes.
    DecoderFixture f;
    RunState& rs = f.rs;
    Bytes plain = RandomData(1000, 6);
    Bytes cipher(plain.size());
    InitKeys(rs.io, "pw\xe9");
    for (size_t k = 0; k < plain.size(); ++k) {
        cipher[k] = static_cast<uint8_t>(plain[k] ^ DecryptByte(rs.io));
        UpdateKeys(rs.io, plain[k]);
    }
    EXPECT_NE(cipher, plain);
    InitKeys(rs.io, "pw\xe9");
    for (size_t k = 0; k < cipher.size(); ++k) {
        uint8_t p = static_cast<uint8_t>(cipher[k] ^ DecryptByte(rs.io));
        UpdateKeys(rs.io, p);
        ASSERT_EQ(p, plain[k]) << k;
    }
}

TEST(Decrypt, HeaderCutShortIsAReadError) {
    DecoderFixture f;
    std::string arc = f.Path("short.bin");
    WriteFileBytes(arc, Bytes(7, 0x41));
    char pw[] = "x";
    f.rs.settings.password = pw;
    f.rs.entry.header.compressedSize = 12;
    f.rs.entry.inputLeft = 12;
    f.rs.archive.file = plat::OpenFile(arc.c_str(), plat::kOpenReadDenyWrite);
    EXPECT_EQ(RunRecoverable([&] { CheckPassword(f.rs); }), kAbortError);
    f.rs.settings.password = nullptr;
    ASSERT_EQ(plat::host::Host().boxes.size(), 1u);
    EXPECT_EQ(plat::host::Host().boxes[0].text, CatalogText(IDS_READ_ERROR, {"C:\\SETUP.EXE"}) + " <14>");
}

}  // namespace
