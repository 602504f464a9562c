#include "extract/names.h"

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/report.h"
#include "base/state.h"
#include "platform/utf8.h"

namespace {

uint16_t Upper(uint16_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 'a' + 'A') : c; }

bool SameLetters(const uint16_t* name, uint32_t length, const char* word) {
    uint32_t i = 0;
    for (; i < length && word[i]; ++i)
        if (Upper(name[i]) != static_cast<uint8_t>(word[i])) return false;
    return i == length && !word[i];
}

// The digits of COMn and LPTn: 0 to 9 and the superscripts 1, 2 and 3.
bool IsDeviceDigit(uint16_t c) { return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

}  // namespace

bool IsDeviceName(const uint16_t* component, uint32_t length) {
    // Windows drops trailing dots and blanks, then everything from the first
    // dot (the extension), then the blanks before it.
    while (length > 0 && (component[length - 1] == '.' || component[length - 1] == ' ')) --length;
    uint32_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    if (base == 3)
        return SameLetters(component, 3, "CON") || SameLetters(component, 3, "PRN") ||
               SameLetters(component, 3, "AUX") || SameLetters(component, 3, "NUL");
    if (base == 4)
        return (SameLetters(component, 3, "COM") || SameLetters(component, 3, "LPT")) && IsDeviceDigit(component[3]);
    return SameLetters(component, base, "CONIN$") || SameLetters(component, base, "CONOUT$");
}

bool PathHasDeviceName(const uint16_t* path) {
    const uint16_t* start = path;
    for (const uint16_t* p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (IsDeviceName(start, static_cast<uint32_t>(p - start))) return true;
            if (*p == 0) return false;
            start = p + 1;
        }
    }
}

bool EntryNamesDevice(const RunState& rs) {
    if (rs.entry.wideName) return PathHasDeviceName(rs.entry.storedNameWide);
    uint16_t wide[kPathSize];
    if (plat::AnsiToWide(rs.entry.storedName, wide, kPathSize) == 0) {
        // No conversion (nothing the code page could read): the bytes as
        // they stand, which still holds every device name's letters.
        uint32_t n = 0;
        for (; n + 1 < kPathSize && rs.entry.storedName[n]; ++n) wide[n] = static_cast<uint8_t>(rs.entry.storedName[n]);
        wide[n] = 0;
    }
    return PathHasDeviceName(wide);
}

bool HostHasWideApi() { return (plat::HostVersion() & 0x80000000u) == 0; }

void ConvertEntryName(RunState& rs) {
    rs.entry.wideName = 0;
    if (!(rs.entry.header.flags & kFlagUtf8Name)) return;
    bool plain = true;
    for (const char* p = rs.entry.storedName; *p; ++p)
        if (static_cast<uint8_t>(*p) >= 0x80) plain = false;
    // Plain ASCII is the same text in every code page.
    if (plain) return;

    // A name of at most 200 bytes is at most 200 units.
    if (Utf8ToWide(rs.entry.storedName, rs.entry.storedNameWide, kPathSize) < 0) ShowFatalError(rs, GetMessageText(rs.texts, IDS_BAD_UTF8_NAME));
    if (HostHasWideApi()) {
        // The checks of IsNameInsideTarget look at ASCII characters only
        // (separators, ':', '.', blanks), and UTF-8 keeps every one of them
        // as the same single byte that UTF-16 keeps as the same unit: the
        // verdict on the UTF-8 text is the verdict on the wide name.
        if (!IsNameInsideTarget(rs.entry.storedName)) {
            plat::WideToAnsi(rs.entry.storedNameWide, rs.entry.storedName, kPathSize, false);
            ReportWithName(rs, IDS_UNSAFE_NAME, rs.entry.storedName);
        }
        rs.entry.wideName = 1;
        plat::WideToAnsi(rs.entry.storedNameWide, rs.entry.storedName, kPathSize, false);
        return;
    }
    // Without the wide API the name must have an exact form in the ANSI code
    // page; the caller's checks then see that form, the one the system gets.
    char ansi[kPathSize];
    if (plat::WideToAnsi(rs.entry.storedNameWide, ansi, kPathSize, true) == 0) {
        plat::WideToAnsi(rs.entry.storedNameWide, ansi, kPathSize, false);
        ReportWithName(rs, IDS_NAME_NOT_IN_CODE_PAGE, ansi);
    }
    for (uint32_t i = 0; i < kPathSize; ++i)
        if ((rs.entry.storedName[i] = ansi[i]) == 0) break;
}
