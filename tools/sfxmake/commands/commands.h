// The subcommands of sfxmake. Each takes the arguments behind its name and
// returns the process exit code; failures are thrown as Failure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What sfxmake verify reports on a finished file, run quietly: "" when it
// passes, else its messages joined by "; ". Without `decode`, only the
// start-up checks and the comparison of the records run (for encrypted
// entries whose password sfxmake does not know).
std::string CheckFinishedFile(const std::string& file, const std::optional<std::string>& password, bool decode);

// The archive file that goes beside a finished file built with --beside:
// its path with the last component's extension replaced by ".ZIP", as the
// extractor forms the name.
std::string BesideArchiveName(const std::string& exePath);

// The extractor stub built into sfxmake, used when --stub is not given
// (kEmbeddedStub_size 0: none built in).
std::vector<uint8_t> EmbeddedStub();

}  // namespace sfxmake

extern const unsigned char kEmbeddedStub[];
extern const unsigned long kEmbeddedStub_size;
