// sfxmake info: the configuration block, header strings, signature, icon and
// version of a finished file, one "name: value" a line.
#pragma once

namespace sfxmake {

// Takes the arguments behind "info" and returns the exit code; failures are
// thrown as Failure.
int RunInfo(int argc, char** argv);
void HelpInfo();

}  // namespace sfxmake
