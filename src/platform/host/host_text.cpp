// plat::FormatText and the UTF-16 to UTF-8 conversion, shared by the host
// platforms (host_text.h).
#include "platform/host/host_text.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace plat::host {

uint32_t WidenBytes(const char* text, uint16_t* out, uint32_t size) {
    uint32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (n + 1 >= size) return 0;
        out[n++] = *p;
    }
    if (size) out[n] = 0;
    return n;
}

std::string WideToUtf8(const uint16_t* w) {
    std::string out;
    for (; *w; ++w) {
        uint32_t c = *w;
        if (c >= 0xD800 && c <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[1] - 0xDC00);
            ++w;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace plat::host

namespace plat {

int FormatText(char* buf, uint32_t size, const char* format, ...) {
    if (size == 0) return 0;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, size, format, ap);
    va_end(ap);
    if (n < 0) {
        buf[0] = 0;
        return 0;
    }
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

}  // namespace plat
