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
// run for its DiskWanted event; the prompt that follows is answered OK or
// Retry once that disk's folder is in. A disk whose folder is missing, or
// that is asked for again right after it was put in (its folder lacks the
// disk's label), is refused (Cancel or Abort), which ends the run, after a
// line on stderr naming it. Every other box goes to the answerer set before.
class DiskDrive final : public RunEvents {
public:
    explicit DiskDrive(const SpannedSet& set) : set_(set), wanted_(std::make_shared<long>(0)) {}
    // Puts disk 1 in and installs the answerer; returns the extractor's
    // Windows path on A:, for ArchiveReader::selfPath.
    std::string Insert();
    void Want(uint16_t disk) { *wanted_ = disk; }

private:
    void OnDiskWanted(uint16_t disk) override { Want(disk); }

    SpannedSet set_;
    std::shared_ptr<long> wanted_;  // shared with the answerer
};

}  // namespace sfxmake
