#include "zip/oem_code_page.h"

#include <cstdlib>
#include <cstring>

#include "zip/entry_names.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace sfxmake {

namespace {

// The OEM code page of each language as Windows sets it for the language's
// locales: a language, optionally one territory (a row with a territory goes
// before the language's own row), the code page. A language missing here
// has 437, the code page of U.S. English and of the C locale.
struct LocaleRow {
    const char* language;
    const char* territory;  // nullptr: any
    int codePage;
};

constexpr LocaleRow kLocaleRows[] = {
    // Western European languages: 850 (Multilingual Latin 1). English takes
    // it outside the United States as Windows gives it there.
    {"en", "GB", 850}, {"en", "IE", 850}, {"en", "AU", 850}, {"en", "NZ", 850}, {"en", "CA", 850},
    {"de", nullptr, 850}, {"fr", nullptr, 850}, {"es", nullptr, 850}, {"it", nullptr, 850},
    {"pt", nullptr, 850}, {"nl", nullptr, 850}, {"da", nullptr, 850}, {"sv", nullptr, 850},
    {"nb", nullptr, 850}, {"nn", nullptr, 850}, {"no", nullptr, 850}, {"fi", nullptr, 850},
    {"is", nullptr, 850}, {"ca", nullptr, 850}, {"eu", nullptr, 850}, {"gl", nullptr, 850},
    {"ga", nullptr, 850}, {"lb", nullptr, 850}, {"af", nullptr, 850}, {"ms", nullptr, 850},
    {"id", nullptr, 850}, {"sw", nullptr, 850}, {"fo", nullptr, 850},
    // Central European (Latin 2): 852.
    {"pl", nullptr, 852}, {"cs", nullptr, 852}, {"hu", nullptr, 852}, {"sk", nullptr, 852},
    {"sl", nullptr, 852}, {"hr", nullptr, 852}, {"ro", nullptr, 852}, {"bs", nullptr, 852},
    {"sq", nullptr, 852},
    // Cyrillic: 866.
    {"ru", nullptr, 866}, {"uk", nullptr, 866}, {"be", nullptr, 866}, {"bg", nullptr, 866},
    {"mk", nullptr, 866}, {"kk", nullptr, 866}, {"ky", nullptr, 866}, {"tt", nullptr, 866},
    // Baltic: 775.
    {"lt", nullptr, 775}, {"lv", nullptr, 775}, {"et", nullptr, 775},
    {"el", nullptr, 737},   // Greek
    {"tr", nullptr, 857},   // Turkish
    {"az", nullptr, 857},
    {"he", nullptr, 862},   // Hebrew
    // Arabic: 720, the code page Windows gives Arabic locales and so the one
    // their archivers write names in (IBM's older 864 lays the letters out
    // differently). glibc's iconv has no 720: there SystemOemCodePage falls
    // back to 437 and says so.
    {"ar", nullptr, 720}, {"fa", nullptr, 720}, {"ur", nullptr, 720},
    {"th", nullptr, 874},   // Thai
    {"vi", nullptr, 1258},  // Vietnamese
    {"ja", nullptr, 932},   // Japanese (Shift JIS)
    {"ko", nullptr, 949},   // Korean
    // Chinese: Traditional in Taiwan, Hong Kong and Macau, else Simplified.
    {"zh", "TW", 950}, {"zh", "HK", 950}, {"zh", "MO", 950}, {"zh", nullptr, 936},
};

}  // namespace

int OemCodePageOfLocale(const std::string& locale) {
    // language[_territory][.codeset][@modifier]
    size_t end = locale.find_first_of(".@");
    std::string name = locale.substr(0, end);
    size_t bar = name.find('_');
    std::string language = name.substr(0, bar);
    std::string territory = bar == std::string::npos ? "" : name.substr(bar + 1);
    for (const LocaleRow& r : kLocaleRows)
        if (language == r.language && (!r.territory || territory == r.territory)) return r.codePage;
    return 437;
}

OemCodePage SystemOemCodePage() {
    OemCodePage o;
#ifdef _WIN32
    o.codePage = int(GetOEMCP());
    o.source = "this system";
#else
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        o.codePage = OemCodePageOfLocale(v);
        o.source = "the locale " + std::string(v) + " (" + var + ")";
        if (!KnownCodePage(o.codePage)) {
            o.source += ", in place of its code page " + std::to_string(o.codePage) + ", which this system cannot convert";
            o.codePage = 437;
        }
        return o;
    }
    o.source = "no locale set";
#endif
    return o;
}

}  // namespace sfxmake
