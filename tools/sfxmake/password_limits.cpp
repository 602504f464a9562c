#include "password_limits.h"

#include <cstdint>
#include <cstdio>

#include "bytes.h"

namespace sfxmake {

namespace {

// The character at s[i] (a byte outside printable ASCII) for a message: a
// whole UTF-8 sequence as itself with its code point, a control character
// or a stray byte by its value.
std::string Describe(const std::string& s, size_t i) {
    uint8_t c = uint8_t(s[i]);
    char buf[32];
    if (c < 0x80) {
        std::snprintf(buf, sizeof buf, "a control character (0x%02X)", c);
        return buf;
    }
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool whole = n != 0 && s.size() - i >= n;
    for (size_t k = 1; whole && k < n; ++k) {
        uint8_t d = uint8_t(s[i + k]);
        whole = (d & 0xC0) == 0x80;
        cp = cp << 6 | (d & 0x3F);
    }
    if (!whole) {
        std::snprintf(buf, sizeof buf, "the byte 0x%02X", c);
        return buf;
    }
    std::snprintf(buf, sizeof buf, " (U+%04X)", unsigned(cp));
    return "\"" + s.substr(i, n) + "\"" + buf;
}

}  // namespace

void CheckPassword(const std::string& password) {
    for (size_t i = 0; i < password.size(); ++i) {
        uint8_t c = uint8_t(password[i]);
        if (c < 0x20 || c > 0x7E)
            throw Failure("--password holds " + Describe(password, i) +
                          "; the extractor's password box passes on only printable ASCII (space to '~') "
                          "as the bytes it was encrypted with, so this password could never be entered");
    }
    if (password.size() > kLongestPassword)
        throw Failure("--password is " + std::to_string(password.size()) +
                      " characters long; the extractor's password box reads at most " +
                      std::to_string(kLongestPassword) + ", so this password could never be entered");
}

void CheckAesPassword(const std::string& password) {
    size_t units = 0;
    for (size_t i = 0; i < password.size();) {
        uint8_t c = uint8_t(password[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool whole = n != 0 && password.size() - i >= n;
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; whole && k < n; ++k) {
            uint8_t d = uint8_t(password[i + k]);
            whole = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no text
        // the box could hold.
        static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (whole && (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) whole = false;
        bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
        if (!whole || control) {
            char buf[40];
            if (!whole)
                std::snprintf(buf, sizeof buf, "the byte 0x%02X", c);
            else
                std::snprintf(buf, sizeof buf, cp < 0x80 ? "a control character (0x%02X)" : "a control character (U+%04X)",
                              unsigned(cp));
            throw Failure(std::string("--password holds ") + buf +
                          "; the extractor's password box passes on the typed text as UTF-8 for AES entries, "
                          "so this password could never be entered");
        }
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    if (units > kLongestPassword)
        throw Failure("--password is " + std::to_string(units) +
                      " characters long; the extractor's password box reads at most " +
                      std::to_string(kLongestPassword) + ", so this password could never be entered");
}

}  // namespace sfxmake
