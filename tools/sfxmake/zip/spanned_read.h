// Reading a spanned set with the extractor's own core: drive A: of the host
// platform stands for the disk drive, and the disks are swapped as a user
// swapping diskettes would.
#pragma once
#include <memory>
#include <string>

#include "extract/run_events.h"

namespace sfxmake {

struct SpannedSet {
    std::string folder;    // holds disk1, disk2, ...
    std::string fileName;  // the extractor's file on disk 1, e.g. SETUP.EXE
};

// The set a finished file on disk 1 of a set belongs to (the file lies in
// SET/disk1/); throws Failure when the file is not inside such a folder.
SpannedSet SetOfFile(const std::string& exePath);

// The folder of the set's last disk: the highest diskN beside disk1.
std::string LastDiskFolder(const SpannedSet& set);

// Drive A: of the host platform with the set's disks: disk 1 at the start,
// and the wanted disk whenever the extractor asks for one. It watches the
// run for its disk requests and answers each OK or Retry once that disk's
// folder is in. A disk whose folder is missing, or that is asked for again
// right after it was put in (its folder lacks the disk's label), is refused
// (Cancel or Abort), which ends the run, after a line on stderr naming it.
class DiskDrive final : public RunEvents {
public:
    explicit DiskDrive(const SpannedSet& set) : set_(set) {}
    // Puts disk 1 in; returns the extractor's Windows path on A:, for
    // ArchiveFile::selfPath.
    std::string Insert();
    // The answer to a disk request, the wanted disk put in where it can be.
    DiskAnswer Answer(const DiskRequest& r);

private:
    DiskAnswer OnAskForDisk(const DiskRequest& r) override { return Answer(r); }

    SpannedSet set_;
    long inserted_ = 0;   // the disk put in last
};

}  // namespace sfxmake
