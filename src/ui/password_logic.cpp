// The stored password (see password_logic.h and ForgetPassword in ui.h).
#include "ui/password_logic.h"

#include <cstring>

#include "platform/platform.h"
#include "base/state.h"
#include "ui/ui.h"

void WipeBytes(void* p, size_t n) {
    // Writes through a volatile pointer: the stores are observable, so they
    // survive even though the memory is freed right after.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

void ForgetPassword(Settings& settings) {
    if (!settings.password) return;
    WipeBytes(settings.password, strlen(settings.password));
    plat::Free(settings.password);
    settings.password = nullptr;
}

bool StorePassword(Settings& settings, const char* text) {
    ForgetPassword(settings);
    size_t n = strlen(text);
    char* block = static_cast<char*>(plat::AllocZeroed(n + 1));
    if (!block) return false;
    memcpy(block, text, n + 1);
    settings.password = block;
    return true;
}
