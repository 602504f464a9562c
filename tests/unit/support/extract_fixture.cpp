#include "support/extract_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/buffers.h"
#include "support/catalog_text.h"
#include "extract/entry_io.h"
#include "extract/extract.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "support/startup_fake_sfx.h"

namespace {

void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                RemoveTree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void Walk(const std::string& base, const std::string& rel, std::map<std::string, std::string>& out) {
    DIR* d = opendir((base + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::string r = rel + "/" + e->d_name;
        struct stat st;
        lstat((base + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[r] = "<dir>";
            Walk(base, r, out);
        } else {
            std::ifstream f(base + r, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            out[r] = ss.str();
        }
    }
    closedir(d);
}

}  // namespace

void ExtractTest::SetUp() {
    plat::host::ResetHost();
    char tmpl[] = "/tmp/korvel-extract-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    MapDrive('C', "c");

    rs.texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));
    AllocIoBuffers(rs.io);
    BuildCrcTable(rs.io);
    LoadMessageCatalog(rs);
    memcpy(rs.archive.sigLocal, "PK\x03\x04", 4);
    memcpy(rs.archive.sigCentral, "PK\x01\x02", 4);
    memcpy(rs.archive.sigEnd, "PK\x05\x06", 4);
    memcpy(rs.archive.sigDescriptor, "PK\x07\x08", 4);
    memcpy(rs.archive.sigSpan, "PK00", 4);
    strcpy(rs.archive.selfPath, "C:\\SETUP.EXE");
    strcpy(rs.settings.targetFolder, "C:\\out\\in");
    rs.settings.cfg = &cfg;
    rs.events = &watcher;
    rs.ui.waitCursor = reinterpret_cast<plat::Handle>(0x1001);
    rs.ui.arrowCursor = reinterpret_cast<plat::Handle>(0x1002);
}

void ExtractTest::TearDown() {
    if (rs.entry.outputFile) plat::CloseFile(rs.entry.outputFile);
    startup_test::FreeRunState(rs);
    if (!root.empty()) RemoveTree(root);
}

int ExtractTest::Run(const std::string& archive, const std::string& stub) {
    WriteFile(rs.archive.selfPath, stub + archive);
    cfg.firstRecordOffset = static_cast<uint32_t>(stub.size());
    rs.archive.file = plat::OpenFile(rs.archive.selfPath, plat::kOpenReadDenyWrite);
    EXPECT_GT(rs.archive.file, 0);
    return RunOpen();
}

int ExtractTest::RunOpen() {
    rs.progress.filesProcessed = 0;
    rs.progress.bytesOut = 0;
    rs.progress.meterMark = 0;
    int r = ExtractAll(rs);
    EXPECT_EQ(rs.entry.outputFile, 0);
    EXPECT_EQ(rs.progress.inRun, 0u);
    EXPECT_EQ(host().cursor, rs.ui.arrowCursor);
    return r;
}

std::string ExtractTest::HostOf(const std::string& windowsPath) const {
    return plat::host::HostPath(windowsPath.c_str());
}

void ExtractTest::WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    std::ofstream f(HostOf(windowsPath), std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string ExtractTest::ReadFile(const std::string& windowsPath) const {
    std::ifstream f(HostOf(windowsPath), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool ExtractTest::Exists(const std::string& windowsPath) const {
    struct stat st;
    return stat(HostOf(windowsPath).c_str(), &st) == 0;
}

bool ExtractTest::IsFolder(const std::string& windowsPath) const {
    struct stat st;
    return stat(HostOf(windowsPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long ExtractTest::MTime(const std::string& windowsPath) const {
    struct stat st;
    if (stat(HostOf(windowsPath).c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_mtime);
}

std::string ExtractTest::MapDrive(char letter, const std::string& folderName, const std::string& label) {
    std::string dir = root + "/" + folderName;
    mkdir(dir.c_str(), 0755);
    if (!label.empty()) {
        std::ofstream f(dir + "/.windows-label");
        f << label;
    }
    host().drives[letter] = dir;
    return dir;
}

std::map<std::string, std::string> ExtractTest::Tree() const {
    std::map<std::string, std::string> out;
    Walk(root, "", out);
    return out;
}

std::vector<std::string> ExtractTest::BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : host().boxes) out.push_back(b.text);
    return out;
}

std::string ExtractTest::LastBox() const { return host().boxes.empty() ? "" : host().boxes.back().text; }

std::string ExtractTest::ReadError(int code) const {
    return CatalogText(IDS_READ_ERROR, {rs.archive.selfPath}) + " <" + std::to_string(code) + ">";
}
