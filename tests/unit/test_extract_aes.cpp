// AES entries in a run: archives that 7-Zip encrypts with AES-128, -192 and
// -256 (stored and Deflate data inside) unpack with the password; a wrong
// or missing password is refused before anything is written; a changed byte
// of the encrypted data or of the authentication code is bad data, and the
// cut file is removed; AE-1 entries check their CRC-32 as well, AE-2 ones
// only the code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "base/messages.h"
#include "decode/aes.h"
#include "decode/load.h"
#include "support/decode_support.h"
#include "support/extract_fixture.h"
#include "support/extract_zip.h"

namespace {

using decode_test::Bytes;

class AesTest : public ExtractTest {
protected:
    // t.txt (text, Deflate unless -mx=0), r.bin (random: 7-Zip stores it)
    // and e.txt (empty), encrypted by 7-Zip with the given options.
    std::string SevenZip(const std::string& options) {
        std::string dir = root + "/made";
        decode_test::RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
        decode_test::WriteFileBytes(dir + "/t.txt", text);
        decode_test::WriteFileBytes(dir + "/r.bin", random);
        decode_test::WriteFileBytes(dir + "/e.txt", {});
        EXPECT_EQ(decode_test::RunCommand("cd '" + dir + "' && 7zz a -tzip " + options +
                                          " out.zip t.txt r.bin e.txt > /dev/null"),
                  0);
        Bytes zip = decode_test::ReadFileBytes(dir + "/out.zip");
        return std::string(zip.begin(), zip.end());
    }

    std::string Content(const std::string& name) const {
        const Bytes& b = name == "t.txt" ? text : name == "r.bin" ? random : empty;
        return std::string(b.begin(), b.end());
    }

    // Runs the archive again over what an earlier run wrote (every file
    // overwritten without a question), with no boxes from before.
    int RunAgain(const std::string& zip) {
        rs.settings.overwriteAll = 1;
        host().boxes.clear();
        return Run(zip);
    }

    // Runs bad, an archive with one entry damaged: the run ends with the
    // bad-data box naming that entry, and nothing of its data is left
    // behind: the file under its name stays as it was (an earlier run's, or
    // none).
    void ExpectBadData(const std::string& bad, const std::string& name) {
        std::string path = "C:\\out\\in\\" + name;
        bool existed = Exists(path);
        std::string before = existed ? ReadFile(path) : "";
        EXPECT_EQ(RunAgain(bad), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_BAD_DATA, {path})});
        EXPECT_EQ(Exists(path), existed);
        if (existed) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }

    void ExpectAllUnpacked() {
        for (const char* name : {"t.txt", "r.bin", "e.txt"})
            EXPECT_EQ(ReadFile(std::string("C:\\out\\in\\") + name), Content(name)) << name;
    }

    Bytes text = decode_test::TextData(90000, 4);
    Bytes random = decode_test::RandomData(5000, 9);
    Bytes empty;
};

// Each local header of zip: the offset of its 30-byte fixed part.
void ForEachLocal(std::string& zip, const std::function<void(size_t)>& fn) {
    for (size_t at = 0; at + 30 <= zip.size() && LoadLe32(reinterpret_cast<const uint8_t*>(&zip[at])) == 0x04034b50;) {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(&zip[at]);
        size_t next = at + 30 + LoadLe16(h + 26) + LoadLe16(h + 28) + LoadLe32(h + 18);
        fn(at);
        at = next;
    }
}

std::string NameAt(const std::string& zip, size_t at) {
    return zip.substr(at + 30, LoadLe16(reinterpret_cast<const uint8_t*>(&zip[at + 26])));
}

// Where the AES field of the local header at `at` begins (its header id).
size_t AesFieldAt(const std::string& zip, size_t at) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&zip[at]);
    size_t extra = at + 30 + LoadLe16(h + 26), end = extra + LoadLe16(h + 28);
    for (size_t e = extra; e + 4 <= end; e += 4 + LoadLe16(reinterpret_cast<const uint8_t*>(&zip[e + 2])))
        if (LoadLe16(reinterpret_cast<const uint8_t*>(&zip[e])) == 0x9901) return e;
    ADD_FAILURE() << "no AES field";
    return 0;
}

void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST_F(AesTest, SevenZipAesArchivesUnpackWithThePassword) {
    const char* options[] = {"-mem=AES128 -ppw", "-mem=AES192 -ppw", "-mem=AES256 -ppw", "-mem=AES256 -mx=0 -ppw",
                             "-mem=AES256 '-p a longer password with spaces, 0123456789 ~!@#$%^&*()'"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        std::string zip = SevenZip(o);
        // Every entry with data is method 99 with its AES field.
        ForEachLocal(zip, [&](size_t at) {
            if (NameAt(zip, at) != "e.txt") {
                EXPECT_EQ(LoadLe16(reinterpret_cast<const uint8_t*>(&zip[at + 8])), 99);
            }
        });
        std::string pw = strstr(o, "longer") ? " a longer password with spaces, 0123456789 ~!@#$%^&*()" : "pw";
        rs.settings.password = pw.data();
        EXPECT_EQ(RunAgain(zip), 0) << LastBox();
        EXPECT_TRUE(host().boxes.empty()) << LastBox();
        ExpectAllUnpacked();
        rs.settings.password = nullptr;
    }
}

// A password other than pw whose verification value differs from that of
// the first entry (7-Zip's salt is new each time, and one other password in
// 65,536 shares the value).
std::string WrongPassword(const std::string& zip) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(zip.data());
    const uint8_t* salt = h + 30 + LoadLe16(h + 26) + LoadLe16(h + 28);
    uint32_t strength = static_cast<uint8_t>(zip[AesFieldAt(zip, 0) + 8]);
    for (std::string pw : {"pW", "pw2", "Pw", "wp"}) {
        ZipAes z;
        if (!ZipAesStart(z, strength, reinterpret_cast<const uint8_t*>(pw.data()), static_cast<uint32_t>(pw.size()), salt,
                         salt + ZipAesSaltSize(strength)))
            return pw;
    }
    ADD_FAILURE() << "no wrong password found";
    return "";
}

TEST_F(AesTest, AWrongOrMissingPasswordIsRefusedBeforeTheFileIsTouched) {
    std::string zip = SevenZip("-mem=AES256 -ppw");
    std::string wrongText = WrongPassword(zip);
    char* wrong = wrongText.data();
    struct Case {
        const char* what;
        char* password;
        MessageId box;
    } cases[] = {
        {"wrong", wrong, IDS_BAD_PASSWORD},
        {"none", nullptr, IDS_NO_PASSWORD},
    };
    // The first run makes the folder and the files.
    char right[] = "pw";
    rs.settings.password = right;
    rs.settings.overwriteAll = 1;
    ASSERT_EQ(Run(zip), 0) << LastBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("C:\\out\\in\\r.bin", "precious");
        rs.settings.password = c.password;
        EXPECT_EQ(RunAgain(zip), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(c.box)});
        EXPECT_EQ(ReadFile("C:\\out\\in\\r.bin"), "precious");
    }
    // The UTF-8 form is the one AES entries use when both are held.
    char utf8[] = "pw", ansi[] = "p\xe9";
    rs.settings.password = ansi;
    rs.settings.aesPassword = utf8;
    host().boxes.clear();
    EXPECT_EQ(Run(zip), 0) << LastBox();
    ExpectAllUnpacked();
    rs.settings.aesPassword = nullptr;
    rs.settings.password = nullptr;
}

// One changed byte of the encrypted data, of the code, or a code cut off
// by the end of the file: the entry is bad data, its file is removed, the
// ones before it stay.
TEST_F(AesTest, AChangedByteFailsTheAuthenticationCode) {
    std::string zip = SevenZip("-mem=AES256 -mx=0 -ppw");
    size_t tAt = 0, rAt = 0;
    ForEachLocal(zip, [&](size_t at) {
        if (NameAt(zip, at) == "t.txt") tAt = at;
        if (NameAt(zip, at) == "r.bin") rAt = at;
    });
    ASSERT_LT(rAt, tAt) << "7-Zip writes r.bin before t.txt";
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&zip[tAt]);
    size_t data = tAt + 30 + LoadLe16(h + 26) + LoadLe16(h + 28), size = LoadLe32(h + 18);
    struct Case {
        const char* what;
        size_t at;   // byte flipped
    } cases[] = {
        {"first data byte", data + 16 + 2},
        {"middle of the data", data + size / 2},
        {"last data byte", data + size - 11},
        {"first code byte", data + size - 10},
        {"last code byte", data + size - 1},
    };
    char pw[] = "pw";
    rs.settings.password = pw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = zip;
        bad[c.at] = static_cast<char>(bad[c.at] ^ 0x01);
        ExpectBadData(bad, "t.txt");
        EXPECT_EQ(ReadFile("C:\\out\\in\\r.bin"), Content("r.bin"));
        // Over the files of a good run, the old t.txt stays whole: the
        // entry's plaintext never reached its name.
        EXPECT_EQ(RunAgain(zip), 0);
        WriteFile("C:\\out\\in\\t.txt", "the old t.txt");
        ExpectBadData(bad, "t.txt");
    }
    rs.settings.password = nullptr;
}

// A compressed size too small for the salt, the verification value and the
// code: the entry is damaged, and nothing is written.
TEST_F(AesTest, AnEntryTooShortForItsSaltAndCodeIsBadData) {
    std::string zip = SevenZip("-mem=AES256 -ppw");
    char pw[] = "pw";
    rs.settings.password = pw;
    size_t rAt = 0;
    ForEachLocal(zip, [&](size_t at) {
        if (NameAt(zip, at) == "r.bin") rAt = at;
    });
    for (uint32_t size : {18u, 27u}) {
        SCOPED_TRACE(size);
        std::string bad = zip;
        Put32(bad, rAt + 18, size);
        ExpectBadData(bad, "r.bin");
    }
    rs.settings.password = nullptr;
}

// AE-1 keeps the CRC-32 and it is checked besides the code; AE-2 stores 0,
// which is not compared.
TEST_F(AesTest, AeOneChecksTheCrcAeTwoOnlyTheCode) {
    std::string zip = SevenZip("-mem=AES128 -ppw");
    char pw[] = "pw";
    rs.settings.password = pw;
    auto patched = [&](uint16_t version, bool realCrc, uint32_t otherCrc) {
        std::string z = zip;
        ForEachLocal(z, [&](size_t at) {
            if (NameAt(z, at) != "t.txt") return;
            z[AesFieldAt(z, at) + 4] = static_cast<char>(version);
            Put32(z, at + 14, realCrc ? ztest::Crc32(std::string(text.begin(), text.end())) : otherCrc);
        });
        return z;
    };
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", ztest::Crc32(std::string(text.begin(), text.end())));
    const std::string badCrc = CatalogText(IDS_BAD_CRC, {"C:\\out\\in\\t.txt", crc, "12345678"});
    struct Case {
        const char* what;
        std::string zip;
        int result;
    } cases[] = {
        {"AE-1 with its CRC-32", patched(1, true, 0), 0},
        {"AE-1 with a wrong CRC-32", patched(1, false, 0x12345678), 2},
        {"AE-2 with a CRC-32 other than 0", patched(2, false, 0x12345678), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunAgain(c.zip), c.result) << LastBox();
        if (c.result == 0) {
            ExpectAllUnpacked();
        } else {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{badCrc});
            // The t.txt of the case before stays whole.
            EXPECT_EQ(ReadFile("C:\\out\\in\\t.txt"), Content("t.txt"));
        }
    }
    rs.settings.password = nullptr;
}

// Method 99 whose AES field is missing, names another vendor, or gives a
// strength or version out of range cannot be decrypted.
TEST_F(AesTest, MethodNinetyNineWithoutAUsableAesFieldIsAnUnknownMethod) {
    std::string zip = SevenZip("-mem=AES256 -ppw");
    char pw[] = "pw";
    rs.settings.password = pw;
    struct Case {
        const char* what;
        size_t offset;   // into the AES field, from its header id
        char value;
    } cases[] = {
        {"another header id", 1, 0x77},
        {"version 3", 4, 3},
        {"vendor", 6, 'X'},
        {"strength 0", 8, 0},
        {"strength 4", 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = zip;
        ForEachLocal(bad, [&](size_t at) {
            if (NameAt(bad, at) == "t.txt") bad[AesFieldAt(bad, at) + c.offset] = c.value;
        });
        EXPECT_EQ(RunAgain(bad), 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{CatalogText(IDS_BAD_METHOD)});
        EXPECT_FALSE(Exists("C:\\out\\in\\t.txt"));
    }
    rs.settings.password = nullptr;
}

}  // namespace
