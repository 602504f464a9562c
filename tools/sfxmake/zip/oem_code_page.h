// The OEM code page of the system sfxmake runs on: the code page in which
// the archivers of a DOS or Windows system of the publisher's language store
// names not marked UTF-8. On Linux it follows from the locale's language, as
// Windows' own choice for that language; on Windows it is the system's own
// (GetOEMCP).
#pragma once
#include <string>

namespace sfxmake {

struct OemCodePage {
    int codePage = 437;
    std::string source;  // where it came from, for a note: "the locale ja_JP.UTF-8 (LANG)"
};

// The OEM code page Windows gives a locale's language ("ja_JP.UTF-8": 932,
// "ru_RU": 866, "de_DE@euro": 850); 437 for one it gives none other
// (en_US, C, POSIX, an unknown language).
int OemCodePageOfLocale(const std::string& locale);

// This system's OEM code page: on Linux that of the locale that decides the
// character type (LC_ALL, else LC_CTYPE, else LANG, the first one set).
OemCodePage SystemOemCodePage();

}  // namespace sfxmake
