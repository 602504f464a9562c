#include "extract/names.h"

#include "extract/paths.h"
#include "platform/platform.h"
#include "startup/catalog.h"
#include "startup/report.h"
#include "startup/run_state.h"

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

bool HostHasWideApi(RunState&) { return (plat::HostVersion() & 0x80000000u) == 0; }

void ConvertEntryName(RunState& rs) {
    rs.wideName = 0;
    if (!(rs.header.flags & kFlagUtf8Name)) return;
    bool plain = true;
    for (const char* p = rs.entryPath; *p; ++p)
        if (static_cast<uint8_t>(*p) >= 0x80) plain = false;
    // Plain ASCII is the same text in every code page.
    if (plain) return;

    // A name of at most 200 bytes is at most 200 units.
    if (Utf8ToWide(rs.entryPath, rs.widePath, kPathSize) < 0) ShowFatalError(rs, GetMessageText(rs, IDS_BAD_UTF8_NAME));
    if (HostHasWideApi(rs)) {
        // The checks of IsNameInsideTarget look at ASCII characters only
        // (separators, ':', '.', blanks), and UTF-8 keeps every one of them
        // as the same single byte that UTF-16 keeps as the same unit: the
        // verdict on the UTF-8 text is the verdict on the wide name.
        if (!IsNameInsideTarget(rs.entryPath)) {
            plat::WideToAnsi(rs.widePath, rs.entryPath, kPathSize, false);
            plat::FormatText(rs.msgBuf, kMsgBufSize, GetMessageText(rs, IDS_UNSAFE_NAME), rs.entryPath);
            ShowFatalError(rs, rs.msgBuf);
        }
        rs.wideName = 1;
        plat::WideToAnsi(rs.widePath, rs.entryPath, kPathSize, false);
        return;
    }
    // Without the wide API the name must have an exact form in the ANSI code
    // page; the caller's checks then see that form, the one the system gets.
    char ansi[kPathSize];
    if (plat::WideToAnsi(rs.widePath, ansi, kPathSize, true) == 0) {
        plat::WideToAnsi(rs.widePath, ansi, kPathSize, false);
        plat::FormatText(rs.msgBuf, kMsgBufSize, GetMessageText(rs, IDS_NAME_NOT_IN_CODE_PAGE), ansi);
        ShowFatalError(rs, rs.msgBuf);
    }
    for (uint32_t i = 0; i < kPathSize; ++i)
        if ((rs.entryPath[i] = ansi[i]) == 0) break;
}
