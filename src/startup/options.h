// Command-line options: "-info", and "AUTO" / "NOAUTO" behind "-" or "/".
#pragma once

struct RunState;

// True when "-info" occurs anywhere in the tail (case-sensitive); with
// firstWord, only when it is the tail's first word.
bool HasInfoOption(const char* commandTail, bool firstWord);
// Sets autoMode and, behind AUTO, targetFolder; upper-cases the word behind
// the first option marker in place.
void ParseOptions(RunState& rs, char* commandTail);
