#include "pack/password_limits.h"

#include <cstdint>
#include <cstdio>

#include "io/bytes.h"
#include "zip/entry_names.h"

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

void CheckPasswordLimits(const std::string& password, Encryption encryption) {
    if (encryption == Encryption::Aes) {
        for (size_t i = 0; i < password.size();) {
            uint8_t c = uint8_t(password[i]);
            size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (n == 0 || password.size() - i < n || !IsUtf8(password.substr(i, n))) {
                // By its byte: a surrogate's or an overlong form's sequence
                // shown as itself would not be UTF-8 either.
                char byte[16];
                std::snprintf(byte, sizeof byte, "0x%02X", c);
                throw Failure(std::string("--password holds the byte ") + byte +
                              ", which is not UTF-8; the extractor's password box passes on the typed text as "
                              "UTF-8, the bytes AES entries are encrypted with, so this password could never "
                              "be entered");
            }
            // C0 and C1 control characters and DEL: nothing a box takes as typed text.
            bool control = c < 0x20 || c == 0x7F || (c == 0xC2 && uint8_t(password[i + 1]) < 0xA0);
            if (control)
                throw Failure("--password holds " + Describe(password, i) +
                              "; the extractor's password box takes no control characters, so this password "
                              "could never be entered");
            i += n;
        }
        if (password.size() > kLongestPassword)
            throw Failure("--password is " + std::to_string(password.size()) +
                          " bytes long in UTF-8; the extractor's password box reads at most " +
                          std::to_string(kLongestPassword) + ", so this password could never be entered");
        return;
    }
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

}  // namespace sfxmake
