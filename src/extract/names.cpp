#include "extract/names.h"

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"
#include "platform/utf8.h"

bool HostHasWideApi() { return (plat::HostVersion() & 0x80000000u) == 0; }

void ConvertEntryName(RunState& rs) {
    rs.entry.wideName = 0;
    if (!(rs.entry.header.flags & kFlagUtf8Name)) return;
    bool plain = true;
    for (const char* p = rs.entry.path; *p; ++p)
        if (static_cast<uint8_t>(*p) >= 0x80) plain = false;
    // Plain ASCII is the same text in every code page.
    if (plain) return;

    // A name of at most 200 bytes is at most 200 units.
    if (Utf8ToWide(rs.entry.path, rs.entry.widePath, kPathSize) < 0) ShowFatalError(rs, GetMessageText(rs.texts, IDS_BAD_UTF8_NAME));
    if (HostHasWideApi()) {
        // The checks of IsNameInsideTarget look at ASCII characters only
        // (separators, ':', '.', blanks), and UTF-8 keeps every one of them
        // as the same single byte that UTF-16 keeps as the same unit: the
        // verdict on the UTF-8 text is the verdict on the wide name.
        if (!IsNameInsideTarget(rs.entry.path)) {
            plat::WideToAnsi(rs.entry.widePath, rs.entry.path, kPathSize, false);
            plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, IDS_UNSAFE_NAME), rs.entry.path);
            ShowFatalError(rs, rs.texts.msgBuf);
        }
        rs.entry.wideName = 1;
        plat::WideToAnsi(rs.entry.widePath, rs.entry.path, kPathSize, false);
        return;
    }
    // Without the wide API the name must have an exact form in the ANSI code
    // page; the caller's checks then see that form, the one the system gets.
    char ansi[kPathSize];
    if (plat::WideToAnsi(rs.entry.widePath, ansi, kPathSize, true) == 0) {
        plat::WideToAnsi(rs.entry.widePath, ansi, kPathSize, false);
        plat::FormatText(rs.texts.msgBuf, kMsgBufSize, GetMessageText(rs.texts, IDS_NAME_NOT_IN_CODE_PAGE), ansi);
        ShowFatalError(rs, rs.texts.msgBuf);
    }
    for (uint32_t i = 0; i < kPathSize; ++i)
        if ((rs.entry.path[i] = ansi[i]) == 0) break;
}
