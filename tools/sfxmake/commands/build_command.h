// sfxmake build: a finished self-extractor from the stub, the options and a
// folder or a .zip.
#pragma once

namespace sfxmake {

// Takes the arguments behind "build" and returns the exit code; failures are
// thrown as Failure (UsageFailure for a wrong command line).
int RunBuild(int argc, char** argv);
void HelpBuild();

}  // namespace sfxmake

// The extractor stub built into sfxmake, used when --stub is not given
// (kEmbeddedStub_size 0: none built in).
extern const unsigned char kEmbeddedStub[];
extern const unsigned long kEmbeddedStub_size;
