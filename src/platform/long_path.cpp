// The long-path form of a full path: see platform/long_path.h.
#include "platform/long_path.h"

namespace {

bool IsSeparator(uint16_t c) { return c == '\\' || c == '/'; }
bool IsLetter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

uint32_t LongPathForm(const uint16_t* path, uint16_t* out, uint32_t size) {
    const char* prefix = "";
    const uint16_t* rest = path;
    bool device = IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
                  IsSeparator(path[3]);
    if (!device && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] && !IsSeparator(path[2])) {
        prefix = "\\\\?\\UNC\\";  // a share: its "\\" gives way to the prefix
        rest = path + 2;
    } else if (IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) {
        prefix = "\\\\?\\";
    }
    bool longForm = prefix[0] != 0;
    uint32_t n = 0;
    for (const char* p = prefix; *p; ++p) {
        if (n + 1 >= size) return 0;
        out[n++] = static_cast<uint16_t>(*p);
    }
    for (const uint16_t* p = rest; *p; ++p) {
        if (n + 1 >= size) return 0;
        out[n++] = (longForm && *p == '/') ? uint16_t('\\') : *p;
    }
    if (size == 0) return 0;
    out[n] = 0;
    return n;
}
