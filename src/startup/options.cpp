// Command-line options.
#include "startup/options.h"

#include <cstring>

#include "base/catalog.h"
#include "base/state.h"

bool HasInfoOption(const char* tail, bool firstWord) {
    static const char kInfo[] = "-info";
    if (firstWord)
        while (*tail == ' ' || *tail == '\t') ++tail;
    for (const char* p = tail; *p; ++p) {
        int i = 0;
        // The compare stops at the first differing byte, at the latest at
        // the tail's NUL, so nothing behind the tail is read.
        while (i < 5 && p[i] == kInfo[i]) ++i;
        if (i == 5) return !firstWord || p[5] == 0 || p[5] == ' ' || p[5] == '\t';
        if (firstWord) break;
    }
    return false;
}

void ParseOptions(RunState& rs, char* tail) {
    const char* autoWord = GetMessageText(rs.texts, IDS_OPT_AUTO);
    const char* noAutoWord = GetMessageText(rs.texts, IDS_OPT_NOAUTO);
    size_t autoLen = strlen(autoWord);
    size_t noAutoLen = strlen(noAutoWord);

    // Only the first marker counts; anything after it is never an option.
    char* p = tail;
    while (*p && *p != '-' && *p != '/') ++p;
    if (!*p) return;
    ++p;

    size_t shorter = autoLen < noAutoLen ? autoLen : noAutoLen;
    if (shorter == 0 || strlen(p) < shorter) return;

    // Upper-case the word behind the marker by clearing bit 5 of each byte.
    for (char* q = p; *q && *q != ' '; ++q) *q = static_cast<char>(*q & ~0x20);

    // The rest of the tail is at least `shorter` long, so a compare of the
    // longer word stops at the NUL at the latest.
    if (strncmp(p, noAutoWord, noAutoLen) == 0) {
        rs.settings.autoMode = 0;
        return;
    }
    if (strncmp(p, autoWord, autoLen) != 0) return;
    rs.settings.autoMode = 1;

    p += autoLen;
    while (*p == ' ') ++p;
    if (!*p) return;
    bool quoted = *p == '"';
    if (quoted) ++p;
    // The folder is the rest of the line; one longer than the field holds is
    // cut at 260 characters rather than written past it.
    size_t n = strlen(p);
    if (n > kPathSize - 1) n = kPathSize - 1;
    memcpy(rs.settings.targetFolder, p, n);
    rs.settings.targetFolder[n] = 0;
    if (quoted) {
        char* close = strchr(rs.settings.targetFolder, '"');
        if (close) *close = 0;
    }
}
