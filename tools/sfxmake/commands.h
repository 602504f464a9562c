// The subcommands of sfxmake. Each takes the arguments behind its name and
// returns the process exit code; failures are thrown as Failure.
#pragma once

namespace sfxmake {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
    void (*help)();
};

int RunBuild(int argc, char** argv);
void HelpBuild();
int RunInfo(int argc, char** argv);
void HelpInfo();
int RunVerify(int argc, char** argv);
void HelpVerify();
int RunExtract(int argc, char** argv);
void HelpExtract();

// Path of the extractor stub used when --stub is not given.
const char* DefaultStubPath();

}  // namespace sfxmake
