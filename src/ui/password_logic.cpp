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

namespace {

void Forget(char*& password) {
    if (!password) return;
    WipeBytes(password, strlen(password));
    plat::Free(password);
    password = nullptr;
}

char* Copy(const char* text) {
    size_t n = strlen(text);
    char* block = static_cast<char*>(plat::AllocZeroed(n + 1));
    if (block) memcpy(block, text, n + 1);
    return block;
}

}  // namespace

void ForgetPassword(Settings& settings) {
    Forget(settings.password);
    Forget(settings.aesPassword);
}

bool StorePassword(Settings& settings, const char* text, const char* utf8) {
    ForgetPassword(settings);
    settings.password = Copy(text);
    if (settings.password && utf8) {
        settings.aesPassword = Copy(utf8);
        if (!settings.aesPassword) ForgetPassword(settings);
    }
    return settings.password != nullptr;
}

uint32_t Utf16ToUtf8(const uint16_t* text, char* out, uint32_t size) {
    uint32_t n = 0;
    for (const uint16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        // A surrogate pair is one character.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        uint32_t len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (size - n <= len) return 0;
        static const uint8_t kLead[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        for (uint32_t k = len; k-- > 1;) {
            out[n + k] = static_cast<char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        out[n] = static_cast<char>(kLead[len] | c);
        n += len;
    }
    out[n] = 0;
    return n;
}
