// The platform seam in memory, for the fuzz targets: a folder tree with
// drives C:, D: and A: (a disk drive whose disks the harness swaps) and one
// UNC share, \\SRV\SHARE; files hold their size only, except the input files
// the harness puts in place. Every file and folder the core creates is
// checked against the allowed target folder; one outside it aborts the
// process, which libFuzzer reports as a finding.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RunState;

namespace memfs {

// A full path in canonical form: upper case, '\' separators, no "." or ".."
// components, no empty components; "C:\A\B" or "\\SRV\SHARE\A". An empty
// string when the path cannot be resolved (an unknown drive, a UNC path
// without a share).
std::string Resolve(const std::string& path);

// Clears the tree, drives, disks, open files and counters.
void Reset();
// The current folder (a full path); the default is C:\CWD.
void SetCurrentFolder(const std::string& path);
// Puts an input file in place (folders above it are made).
void PutFile(const std::string& path, const uint8_t* data, size_t size);
void MakeFolders(const std::string& path);
// Disks of drive A:, numbered from 1: each holds files in its root (name,
// bytes) and carries the label "PKBACK# 00n". InsertDisk(0) empties the drive.
using Disk = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
void SetDisks(std::vector<Disk> disks);
void InsertDisk(int disk);
int InsertedDisk();
int DiskCount();

// The folder the core may write in: files strictly inside it, folders inside
// it or on the way to it (its own missing parents, and the folders its path
// passes through as written, as A in "A\..\B"). Empty = nothing checked.
void AllowOnly(const std::string& targetFolder);

// Message boxes go to this answerer (default: the first button).
using Answerer = std::function<int(const char* text, uint32_t type)>;
void SetAnswerer(Answerer answer);

// Bytes written to created files, in all.
uint64_t BytesWritten();
// Keeps the bytes written to each file (up to limit bytes a file), for
// FileBytes; by default only sizes are kept.
void KeepWrites(size_t limit);
const std::vector<uint8_t>* FileBytes(const std::string& path);
// Files and folders created.
uint32_t Created();

}  // namespace memfs
