/*
 * Finds a spanned set from the path of its disk-1 extractor and acts as the diskette drive during
 * the extractor's run, pointing the host platform's drive A: at one diskN folder at a time.
 * SetOfFile splits SET/disk1/FILE into the set folder and the file name. Insert mounts disk1 and
 * gives the Windows path to start from. Each later disk request goes through Answer, which
 * remounts A: on the wanted folder or stops the run. inserted_ keeps the last disk mounted, so a
 * repeated request for it ends the run instead of looping.
 */
#include "zip/spanned_read.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "io/bytes.h"
#include "platform/host/host_script.h"
#include "platform/platform.h"

namespace sfxmake {

namespace {

// False when stat fails, as for a missing path, and also when the path is a plain file.
bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DiskFolder(const SpannedSet& set, long disk) { return set.folder + "/disk" + std::to_string(disk); }

}  // namespace

SpannedSet SetOfFile(const std::string& exePath) {
    size_t slash = exePath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : exePath.substr(0, slash);
    std::string file = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    size_t up = folder.rfind('/');
    std::string disk = up == std::string::npos ? folder : folder.substr(up + 1);
    if (disk != "disk1")
        throw Failure(exePath + " is the extractor of a spanned set: give the SETUP.EXE of the set's disk1 folder, "
                                "as sfxmake build --spanned writes it");
    // Example: out/SET/disk1/SETUP.EXE gives folder out/SET and file SETUP.EXE, and the relative
    // path disk1/SETUP.EXE gives folder ".".
    return {up == std::string::npos ? "." : folder.substr(0, up), file};
}

std::string LastDiskFolder(const SpannedSet& set) {
    long last = 1;
    while (IsFolder(DiskFolder(set, last + 1))) ++last;
    return DiskFolder(set, last);
}

std::string DiskDrive::Insert() {
    plat::host::Host().drives['A'] = DiskFolder(set_, 1);
    return "A:\\" + set_.fileName;
}

DiskAnswer DiskDrive::Answer(const DiskRequest& r) {
    long disk = r.disk;
    std::string folder = DiskFolder(set_, disk);
    if (!IsFolder(folder)) {
        std::fprintf(stderr, "sfxmake: disk %ld of the set is missing: no folder %s\n", disk, folder.c_str());
        return DiskAnswer::kStop;
    }
    // The disk put in last: asked for again, its folder does not carry the
    // disk's label, and putting it in once more would never end.
    if (inserted_ == disk) {
        std::fprintf(stderr, "sfxmake: %s does not carry the label of disk %ld (its .windows-label file)\n",
                     folder.c_str(), disk);
        return DiskAnswer::kStop;
    }
    inserted_ = disk;
    plat::host::Host().drives['A'] = folder;
    return DiskAnswer::kProceed;
}

}  // namespace sfxmake
