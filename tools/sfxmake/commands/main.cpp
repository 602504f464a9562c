// sfxmake: builds, verifies, extracts and inspects Korvel self-extractors.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

#include "commands/build_command.h"
#include "commands/info_command.h"
#include "commands/verify_extract.h"
#include "io/bytes.h"

namespace {

// A subcommand: it takes the arguments behind its name and returns the
// process exit code; failures are thrown as Failure.
struct Command {
    const char* name;
    const char* summary;
    // Receives only the arguments after the command's name.
    int (*run)(int argc, char** argv);
    void (*help)();
};

// The subcommands; a new command joins this table.
const Command kCommands[] = {
    {"build", "make a self-extractor from a folder or a .zip", sfxmake::RunBuild, sfxmake::HelpBuild},
    {"info", "show a self-extractor's configuration and header strings", sfxmake::RunInfo, sfxmake::HelpInfo},
    {"verify", "check a self-extractor: decode every entry, compare every CRC-32", sfxmake::RunVerify,
     sfxmake::HelpVerify},
    {"extract", "unpack a self-extractor into a folder", sfxmake::RunExtract, sfxmake::HelpExtract},
};

void Usage(FILE* to) {
    std::fprintf(to, "usage: sfxmake COMMAND [options] ARGS\n\ncommands:\n");
    // %-8s pads each name to eight columns so the summaries line up.
    for (const auto& c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(to, "\n'sfxmake COMMAND --help' describes a command; 'sfxmake --version' names the version.\n");
}

// A linear search by exact, case-sensitive name; an unknown name gives nullptr.
const Command* Find(const char* name) {
    for (const auto& c : kCommands)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const char* name = argv[1];
    // --version is recognized only as the first argument; a stub size of 0 means build has no
    // built-in extractor.
    if (!std::strcmp(name, "--version")) {
        if (kEmbeddedStub_size)
            std::printf("sfxmake %s (extractor built in: %lu bytes)\n", SFXMAKE_VERSION, kEmbeddedStub_size);
        else
            std::printf("sfxmake %s (no extractor built in: build needs --stub)\n", SFXMAKE_VERSION);
        return 0;
    }
    if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h") || !std::strcmp(name, "help")) {
        // "sfxmake help build" prints build's help; a missing or unknown name falls back to the
        // general usage on stdout, still exit 0.
        if (argc > 2 && Find(argv[2])) {
            Find(argv[2])->help();
        } else {
            Usage(stdout);
        }
        return 0;
    }
    const Command* cmd = Find(name);
    if (!cmd) {
        std::fprintf(stderr, "sfxmake: unknown command '%s'\n", name);
        Usage(stderr);
        return 2;
    }
    // The scan stops at "--", so a file named --help after it reaches the command, but one before
    // it wins anywhere: "sfxmake verify F --password --help" prints help.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) break;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            cmd->help();
            return 0;
        }
    }
    try {
        return cmd->run(argc - 2, argv + 2);
    } catch (const sfxmake::UsageFailure& f) {
        // A wrong command line exits 2 and points to the command's help; the handlers below print
        // "error:" and fall through to exit 1.
        std::fprintf(stderr, "sfxmake %s: %s\n('sfxmake %s --help' lists the options)\n", cmd->name, f.what(), cmd->name);
        return 2;
    } catch (const sfxmake::Failure& f) {
        std::fprintf(stderr, "sfxmake %s: error: %s\n", cmd->name, f.what());
    } catch (const std::exception& e) {
        // Catches library exceptions such as std::bad_alloc, which would otherwise end the process
        // without a message.
        std::fprintf(stderr, "sfxmake %s: error: %s\n", cmd->name, e.what());
    }
    return 1;
}
