// Shared set-up of the user-interface tests: a fresh host script, a RunState
// with the real message catalogue, and a scratch folder standing for drive C:.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/buffers.h"
#include "extract/entry_io.h"
#include "platform/host/host_script.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/state.h"
#include "support/catalog_text.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::host::ResetHost();
        char pattern[] = "/tmp/korvel-ui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        drive = pattern;
        plat::host::Host().drives['C'] = drive;
        rs = std::make_unique<RunState>();
        rs->settings.cfg = &cfg;
        // The decoder's buffers, as start-up allocates them before the catalogue.
        AllocIoBuffers(rs->io);
        LoadMessageCatalog(*rs);
        ASSERT_NE(rs->texts.catalog, nullptr);
        plat::host::Host().allocCount = 0;
    }
    void TearDown() override {
        plat::Free(rs->texts.catalog);
        plat::Free(rs->io.window);
        plat::Free(rs->io.inBuf);
        plat::Free(rs->settings.password);
        std::filesystem::remove_all(drive);
    }
    static void Copy(char* dst, const std::string& src, size_t size) {
        ASSERT_LT(src.size(), size);
        memcpy(dst, src.c_str(), src.size() + 1);
    }

    std::string drive;
    SfxConfig cfg = {};
    std::unique_ptr<RunState> rs;
};
