// The target folder the main dialog proposes, and the test that refuses
// folders the byte-wise path handling would split wrongly.
#pragma once
#include <cstdint>

struct RunState;
struct Settings;

// The buffer the candidates are built in.
inline constexpr uint32_t kFolderCandidateSize = 264;

// True when the path holds a double-byte character of the ANSI code page
// whose first or second byte is '/' or '\'. A missing or empty path: false.
bool HasUnsupportedChars(const char* path);
// Proposes TMP, else TEMP, else <Windows folder>\TEMP (created when missing),
// without one trailing backslash. True when folder (kPathSize bytes) was
// filled; false leaves it unchanged.
bool ChooseDefaultFolder(const RunState& rs, char* folder);
// The candidate from an environment variable; buf holds kFolderCandidateSize bytes.
bool TryEnvFolder(const char* name, char* buf);
// The candidate <Windows folder>\TEMP; buf holds kFolderCandidateSize bytes.
bool TryWindowsTempFolder(const RunState& rs, char* buf);
// Appends "\TEMP" to buf (kFolderCandidateSize bytes) and makes sure that a
// folder of that name exists.
bool EnsureTempSubfolder(const RunState& rs, char* buf);
// The folder shown when the dialog opens: the configured one, "." turned into
// the current folder, or (when none is configured) ChooseDefaultFolder.
void PrepareTargetFolder(RunState& rs);

// Removes the folder made for the run under TEMP (settings.tempFolder) with
// everything in it, and forgets it. A file just written or just run may be
// held open a moment longer (a virus scanner or the indexer reading it, the
// program's process still ending): the removal is tried kRemoveTries times,
// kRemovePauseMs apart; what is left then is removed at the next start
// (plat::RemoveTreeLater), never silently kept.
inline constexpr int kRemoveTries = 20;
inline constexpr uint32_t kRemovePauseMs = 250;
void RemoveTempFolder(Settings& settings);
