#include "startup/run_program.h"

#include <cstring>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"
#include "platform/platform.h"
#include "ui/folder_logic.h"

namespace {

// Tries for a folder name no one else has taken; each try draws a new name.
constexpr int kNameTries = 16;

void Refuse(RunState& rs, MessageId id) {
    plat::ShowMessageBox(nullptr, GetMessageText(rs.texts, id), kCaption, plat::kMbIconError);
    rs.exitCode = kExitError;
}

}  // namespace

bool MakeTempTarget(RunState& rs) {
    char base[kPathSize] = {};
    if (ChooseDefaultFolder(rs, base)) {
        static const char kHex[] = "0123456789abcdef";
        size_t n = strlen(base);
        for (int t = 0; t < kNameTries; ++t) {
            uint8_t random[8];
            // "\KSX" and 16 hex digits.
            if (n + 20 >= kPathSize || !plat::RandomBytes(random, sizeof random)) break;
            char path[kPathSize];
            memcpy(path, base, n);
            memcpy(path + n, "\\KSX", 4);
            for (int i = 0; i < 8; ++i) {
                path[n + 4 + 2 * i] = kHex[random[i] >> 4];
                path[n + 5 + 2 * i] = kHex[random[i] & 15];
            }
            path[n + 20] = 0;
            if (plat::CreateFolder(path)) {
                memcpy(rs.settings.targetFolder, path, n + 21);
                memcpy(rs.settings.tempFolder, path, n + 21);
                return true;
            }
        }
    }
    Refuse(rs, IDS_TEMP_FAILED);
    return false;
}

void RemoveTempTarget(RunState& rs) {
    if (!rs.settings.tempFolder[0]) return;
    plat::RemoveTree(rs.settings.tempFolder);
    rs.settings.tempFolder[0] = 0;
}
