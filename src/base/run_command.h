// The program a finished file runs after a completed run: the command line
// the builder stored (a sixth header string, UTF-8), split into the program,
// a file of the archive named relative to the target folder, and the rest of
// the line. The builder and the extractor apply the same rule, so a command
// the builder accepted is the one the extractor starts.
#pragma once
#include <cstdint>

// Room for the command line with its NUL.
inline constexpr uint32_t kRunCommandSize = 512;

struct RunProgram {
    char program[kRunCommandSize];   // with '\' separators
    const char* args;                // the rest of the line, into the command
    bool batch;                      // .bat or .cmd: started through the command interpreter
    bool msi;                        // .msi: installed by the system's msiexec.exe
};

// Splits `command`: leading blanks are skipped; the program is the first
// word, or the text between a pair of double quotes; the blanks behind it
// are skipped and the rest is passed as written. Returns null when the
// program is acceptable, else the reason: none given, an unclosed quote, a
// path that is not relative to the target folder ("C:", a leading
// separator, a "." or ".." component), a kind other than .exe, .msi, .bat
// or .cmd (in any case), or a batch program whose name holds a '%' (the
// command interpreter would read it as a variable, quoted or not).
const char* SplitRunCommand(const char* command, RunProgram& out);
