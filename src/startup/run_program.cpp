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
    // A process of SYSTEM takes the system's own temporary folder, which no
    // user may enter; any other the folder the dialog would propose.
    uint32_t n = plat::SystemTempFolder(base, kPathSize);
    if (n - 1 < kPathSize - 1 || ChooseDefaultFolder(rs, base)) {
        static const char kHex[] = "0123456789abcdef";
        n = strlen(base);
        for (int t = 0; t < kNameTries; ++t) {
            uint8_t random[8];
            // "\KSX" and 16 hex digits.
            if (n + 20 >= kPathSize) break;
            if (!plat::RandomBytes(random, sizeof random)) {
                // No random source (Windows before XP without CryptoAPI):
                // the tick count with the try, and the process id. Such a
                // name can be guessed, but a folder that exists is never
                // taken, so the one made is still new.
                uint32_t made[2] = {plat::TickCount() + static_cast<uint32_t>(t), plat::ProcessId()};
                memcpy(random, made, sizeof random);
            }
            char path[kPathSize];
            memcpy(path, base, n);
            memcpy(path + n, "\\KSX", 4);
            for (int i = 0; i < 8; ++i) {
                path[n + 4 + 2 * i] = kHex[random[i] >> 4];
                path[n + 5 + 2 * i] = kHex[random[i] & 15];
            }
            path[n + 20] = 0;
            if (plat::CreatePrivateFolder(path)) {
                memcpy(rs.settings.targetFolder, path, n + 21);
                memcpy(rs.settings.tempFolder, path, n + 21);
                return true;
            }
        }
    }
    Refuse(rs, IDS_TEMP_FAILED);
    return false;
}

void RemoveTempTarget(RunState& rs) { RemoveTempFolder(rs.settings); }
