#include "support/startup_fake_sfx.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <zlib.h>

#include "platform/host/host_script.h"
#include "base/buffers.h"
#include "extract/entry_io.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "support/pe_sign.h"

namespace startup_test {

void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

FakeSfx::FakeSfx() {
    memcpy(cfg.sfxSignature, kSfxSignature, 8);
    cfg.completeMarker = 0xFFFF;
    cfg.entryPoint = kEntryPoint;
}

std::vector<uint8_t> FakeSfx::Build() {
    std::vector<uint8_t> f(kStringsAt + strings.size() + (archive.empty() ? 22 : archive.size()), 0);
    f[0] = 'M';
    f[1] = 'Z';
    Put32(f, 60, kLfanew);
    petest::MakePe32(f);
    Put32(f, kLfanew + 40, fileEntryPoint);
    cfg.headerStringsOffset = noStrings ? 0 : kStringsAt;
    // Then the strings and the archive, or an empty one: just the end record.
    if (!strings.empty()) memcpy(&f[kStringsAt], strings.data(), strings.size());
    cfg.firstRecordOffset = static_cast<uint32_t>(kStringsAt + strings.size());
    if (archive.empty()) {
        cfg.endRecordOffset = cfg.firstRecordOffset;
        memcpy(&f[cfg.endRecordOffset], "PK\x05\x06", 4);
    } else {
        memcpy(&f[cfg.firstRecordOffset], archive.data(), archive.size());
        cfg.endRecordOffset = cfg.firstRecordOffset + static_cast<uint32_t>(archive.rfind("PK\x05\x06"));
    }
    cfg.stubCrc = 0;
    memcpy(&f[kConfigAt], &cfg, sizeof cfg);
    if (withStubCrc) {
        cfg.stubCrc = RegionCrc(f, 0, cfg.firstRecordOffset);
        memcpy(&f[kConfigAt], &cfg, sizeof cfg);
    }
    return f;
}

uint32_t RegionCrc(const std::vector<uint8_t>& file, uint32_t start, uint32_t end) {
    return static_cast<uint32_t>(crc32(0, file.data() + start, end - start));
}

FakeDrive::FakeDrive() {
    char tmpl[] = "/tmp/startup_test_XXXXXX";
    dir = mkdtemp(tmpl);
    plat::host::Host().drives['C'] = dir;
}

FakeDrive::~FakeDrive() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(dir, ec);
}

void FakeDrive::Install(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    plat::host::Host().drives['C'] = dir;
    plat::host::Host().moduleFileName = "C:\\" + name;
}

std::unique_ptr<RunState> NewRunState(const SfxConfig* cfg) {
    auto rs = std::make_unique<RunState>();
    rs->settings.cfg = cfg;
    rs->texts.title = static_cast<char*>(plat::AllocZeroed(kTitleSize));
    rs->texts.infoText = static_cast<char*>(plat::AllocZeroed(kInfoTextSize));
    rs->texts.msgBuf = static_cast<char*>(plat::AllocZeroed(kMsgBufSize));
    return rs;
}

void LoadCatalog(RunState& rs) {
    AllocIoBuffers(rs.io);
    LoadMessageCatalog(rs);
}

void FreeRunState(RunState& rs) {
    if (rs.texts.startupMessage) plat::Free(rs.texts.startupMessage);
    rs.texts.startupMessage = nullptr;
    // ShutDown's order, without Shell32 (never loaded by these helpers).
    for (void** p : {reinterpret_cast<void**>(&rs.io.window), reinterpret_cast<void**>(&rs.io.inBuf),
                     reinterpret_cast<void**>(&rs.texts.title),
                     reinterpret_cast<void**>(&rs.texts.infoText), reinterpret_cast<void**>(&rs.texts.msgBuf),
                     reinterpret_cast<void**>(&rs.texts.catalog)}) {
        if (*p) plat::Free(*p);
        *p = nullptr;
    }
    if (rs.archive.file) plat::CloseFile(rs.archive.file);
    rs.archive.file = 0;
}

}  // namespace startup_test
