// UTF-8 to UTF-16: see platform/utf8.h.
#include "platform/utf8.h"

int32_t Utf8ToWide(const char* utf8, uint16_t* out, uint32_t size) {
    uint32_t n = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
    while (*p) {
        uint32_t c = *p++;
        uint32_t cp, min;
        int more;
        if (c < 0x80) cp = c, min = 0, more = 0;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, min = 0x80, more = 1;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, min = 0x800, more = 2;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, min = 0x10000, more = 3;
        else return -1;
        for (; more > 0; --more) {
            // The NUL ends the loop here as any other non-continuation byte.
            if ((*p & 0xC0) != 0x80) return -1;
            cp = cp << 6 | (*p++ & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        uint32_t units = cp >= 0x10000 ? 2 : 1;
        if (n + units >= size) return -2;
        if (units == 2) {
            cp -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 | cp >> 10);
            out[n++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(cp);
        }
    }
    if (n >= size) return -2;
    out[n] = 0;
    return static_cast<int32_t>(n);
}
