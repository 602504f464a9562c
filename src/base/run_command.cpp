#include "base/run_command.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EndsWith(const char* s, uint32_t n, const char* ext) {
    uint32_t e = 0;
    while (ext[e]) ++e;
    if (n <= e) return false;   // the extension alone names no file
    for (uint32_t i = 0; i < e; ++i)
        if (Lower(s[n - e + i]) != ext[i]) return false;
    return true;
}

// A component of only dots ("." or "..", or more, which Windows also trims
// to nothing) could climb out of the target folder.
bool HasDotComponent(const char* p, uint32_t n) {
    uint32_t start = 0;
    for (uint32_t i = 0; i <= n; ++i) {
        if (i < n && p[i] != '\\') continue;
        bool dots = i > start;
        for (uint32_t j = start; j < i; ++j)
            if (p[j] != '.') dots = false;
        if (dots || i == start) return true;   // "..", or an empty component ("a\\b")
        start = i + 1;
    }
    return false;
}

}  // namespace

const char* SplitRunCommand(const char* command, RunProgram& out) {
    out.program[0] = 0;
    out.args = "";
    out.batch = false;
    out.msi = false;
    const char* p = command;
    while (IsBlank(*p)) ++p;
    bool quoted = *p == '"';
    if (quoted) ++p;
    uint32_t n = 0;
    while (*p && (quoted ? *p != '"' : !IsBlank(*p))) {
        if (n + 1 >= kRunCommandSize) return "the command line is too long";
        out.program[n++] = IsSeparator(*p) ? '\\' : *p;
        ++p;
    }
    out.program[n] = 0;
    if (quoted) {
        if (*p != '"') return "the program's name has no closing quote";
        ++p;
    }
    while (IsBlank(*p)) ++p;
    out.args = p;

    if (n == 0) return "no program given";
    for (uint32_t i = 0; i < n; ++i)
        if (out.program[i] == ':' || out.program[i] == '"') return "the program must be named relative to the target folder";
    if (out.program[0] == '\\' || HasDotComponent(out.program, n))
        return "the program must be named relative to the target folder";
    out.batch = EndsWith(out.program, n, ".bat") || EndsWith(out.program, n, ".cmd");
    out.msi = EndsWith(out.program, n, ".msi");
    if (!out.batch && !out.msi && !EndsWith(out.program, n, ".exe"))
        return "the program must be an .exe, .msi, .bat or .cmd file";
    for (uint32_t i = 0; out.batch && i < n; ++i)
        if (out.program[i] == '%') return "a batch program's name cannot hold %";
    return nullptr;
}
