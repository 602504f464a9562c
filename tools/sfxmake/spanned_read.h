// Reading a spanned set with the extractor's own core: drive A: of the host
// platform stands for the disk drive. It holds the folder of disk 1 at the
// start, and whenever the extractor asks for a disk (the insert-disk or the
// wrong-disk prompt) the folder of that disk is put in and the prompt is
// answered OK or Retry, as a user swapping diskettes would.
#pragma once
#include <string>

struct RunState;

namespace sfxmake {

struct SpannedSet {
    std::string folder;    // holds disk1, disk2, ...
    std::string fileName;  // the extractor's file on disk 1, e.g. SETUP.EXE
};

// The set a finished file on disk 1 of a set belongs to (the file lies in
// SET/disk1/); throws Failure when the file is not inside such a folder.
SpannedSet SetOfFile(const std::string& exePath);

// Maps drive A: to disk 1 and answers the disk prompts by inserting the
// wanted disk; other boxes go to the answerer set before. A disk whose
// folder is missing is refused (Cancel or Abort), which ends the run, after
// a line on stderr naming it. Returns the extractor's Windows path on A:,
// for RunState::selfPath.
std::string InsertSpannedSet(const RunState& rs, const SpannedSet& set);

}  // namespace sfxmake
